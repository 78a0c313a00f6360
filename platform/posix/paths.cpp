// Windows paths and error codes at the posix edge.
#include "platform/posix/paths.h"

#include "platform/posix/fd.h"
#include "platform/code_page.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace nilo::posix {

std::string NativePath(const std::u16string& windowsPath) {
    std::u16string path = windowsPath;
    // Only an ASCII letter before the colon counts as a drive, so "C:\a\b.ini" becomes "/a/b.ini",
    // while "C:b.ini" becomes the relative "b.ini".
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        path.erase(0, 2);
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    return ToUtf8(path);
}

// No drive letter is added: "/etc/x" becomes "\etc\x", which NativePath turns back into "/etc/x".
// A backslash inside a native file name does not survive that round trip, as it comes back as '/'.
std::u16string WindowsPath(const std::string& nativePath) {
    std::u16string path = FromUtf8(nativePath);
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    return path;
}

std::string SettingsFolderElsewhere() {
    const char* set = std::getenv("NILO_VOD_SETTINGS");
    // An empty result sends RegistryFilePath to its built-in folder.
    if (!set || set[0] != '/') return {};
    std::string folder = set;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string ParentFolder(const std::string& nativePath) {
    std::string path = nativePath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // With trailing slashes gone, "/a/b/" gives "/a". MakeFolders recurses on this result and
    // stops at "" or "/".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

LONG ReadRegularFile(const std::string& nativePath, std::string& bytes) {
    bytes.clear();
    // c_str() ends at the first NUL, so a path with one inside would open a different, shorter
    // name.
    if (nativePath.empty() || nativePath.find('\0') != std::string::npos) return ERROR_FILE_NOT_FOUND;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The type is checked on the
    // open descriptor, so the file checked is the one read.
    UniqueFd fd(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return ErrorFromErrno(errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return ErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode)) return ERROR_INVALID_NAME;
    // The size is a hint only: the file may grow or shrink while we read.
    std::string data;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrorFromErrno(errno);
        }
        if (n == 0) break;
        data.append(chunk, size_t(n));
    }
    // Handed over only after a complete read; on any error the caller's bytes stay empty.
    bytes = std::move(data);
    return ERROR_SUCCESS;
}

// The registry's LoadRoot takes the two not-found codes as an empty registry, and any other error
// stops SetValue before it saves. Moving an errno into or out of those codes changes that.
LONG ErrorFromErrno(int err) {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EILSEQ:
    case ELOOP: return ERROR_INVALID_NAME;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EIO: return ERROR_GEN_FAILURE;
    // Anything else is a refusal as far as the program can tell.
    default: return ERROR_ACCESS_DENIED;
    }
}

char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return char16_t(c + 0x20);
    // Latin-1 capitals sit 0x20 below their small letters; U+00D7 is the
    // multiplication sign.
    if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return char16_t(c + 0x20);
    return c;
}

// RegistryFile uses the folded text as its index key, so this must agree with EqualsNoCase.
std::u16string FoldCase(std::u16string text) {
    for (char16_t& c : text) c = FoldCase(c);
    return text;
}

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
    // Folding maps each unit to exactly one unit, so texts of different length can't match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

}  // namespace nilo::posix
