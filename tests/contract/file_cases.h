// What every backend's files and profile must answer alike, as the kiosk
// calls them: CFile's open modes and their errors, MoveFileExW's replacing
// rename (the metrics file), GetPrivateProfileStringW (config.ini). One table
// of cases, each a function of a FileRig the test binary gives (a folder of
// the case's own, and the system's own way to write and read a file beside
// the layer under test); the binary runs each case as a test of its own.
// Include it before any header of the system's (it declares portable types).
#pragma once
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/profile.h"

#include <functional>
#include <string>
#include <vector>

namespace nilo::contract {

struct FileRig {
    // Records a failed check of the running case; the case goes on.
    std::function<void(const char* file, int line, const std::string& what)> fail;
    // The Windows path of name in a folder of the case's own, empty at the start.
    std::function<std::u16string(const char* name)> path;
    // Writes bytes to name, or reads name ("<none>" when there is no file),
    // without the layer under test.
    std::function<void(const char* name, const std::string& bytes)> write;
    std::function<std::string(const char* name)> read;
};

struct FileCase {
    const char* name;
    void (*run)(FileRig& rig);
};

#define NILO_FILE_CHECK(expr, what) ((expr) ? void() : rig.fail(__FILE__, __LINE__, std::string(#expr) + ": " + (what)))

namespace file_cases {

inline void OpenModesAndTheirErrors(FileRig& rig) {
    const std::u16string seat = rig.path("seat.txt");
    LONG error = 0;
    CFile file;
    NILO_FILE_CHECK(!file.Open(seat, CFile::modeRead, &error), "a missing file does not open");
    NILO_FILE_CHECK(error == ERROR_FILE_NOT_FOUND, std::to_string(error));
    NILO_FILE_CHECK(!file.Open(rig.path("absent\\seat.txt"), CFile::modeRead, &error), "nor in a missing folder");
    NILO_FILE_CHECK(error == ERROR_PATH_NOT_FOUND, std::to_string(error));

    rig.write("seat.txt", "old content");
    // The log's way: create, keep what is there, append.
    NILO_FILE_CHECK(file.Open(seat, CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate), "kept");
    NILO_FILE_CHECK(file.SeekToEnd() == 11, std::to_string(file.GetLength()));
    NILO_FILE_CHECK(file.Write("!", 1) == 1, "appended");
    file.Close();
    NILO_FILE_CHECK(rig.read("seat.txt") == "old content!", rig.read("seat.txt"));
    // Create alone starts the file afresh.
    NILO_FILE_CHECK(file.Open(seat, CFile::modeWrite | CFile::modeCreate), "created");
    NILO_FILE_CHECK(file.GetLength() == 0, std::to_string(file.GetLength()));
    NILO_FILE_CHECK(file.Write("new", 3) == 3 && file.SetLength(2) && file.GetLength() == 2, "cut");
    file.Close();
    NILO_FILE_CHECK(rig.read("seat.txt") == "ne", rig.read("seat.txt"));

    // The certification file's writer holds it: the kiosk's open is refused.
    CFile holder, second;
    NILO_FILE_CHECK(holder.Open(seat, CFile::modeRead | CFile::shareExclusive), "held");
    NILO_FILE_CHECK(!second.Open(seat, CFile::modeRead | CFile::shareExclusive, &error), "refused");
    NILO_FILE_CHECK(error == ERROR_SHARING_VIOLATION, std::to_string(error));
    holder.Close();
    NILO_FILE_CHECK(second.Open(seat, CFile::modeRead | CFile::shareExclusive), "free again");
    second.Close();

    NILO_FILE_CHECK(CFile::Exists(seat) && CFile::Remove(seat) && !CFile::Exists(seat), "removed");
    NILO_FILE_CHECK(!CFile::Remove(seat), "a missing file is not removed");
}

// The metrics file is renamed over the old one: a reader sees one whole file
// or the other, never a file being written.
inline void MoveFileExReplacesOnlyWhenAsked(FileRig& rig) {
    struct Case {
        const char* what;
        bool fromExists, toExists;
        DWORD flags;
        bool moves;
        LONG error;  // when it does not
    } cases[] = {
        {"to a new name", true, false, 0, true, 0},
        {"onto a file, not told to replace it", true, true, 0, false, ERROR_ALREADY_EXISTS},
        {"onto a file, replacing it", true, true, MOVEFILE_REPLACE_EXISTING, true, 0},
        {"from a file that is not there", false, true, MOVEFILE_REPLACE_EXISTING, false, ERROR_FILE_NOT_FOUND},
    };
    const std::u16string from = rig.path("seat.prom.writing"), to = rig.path("seat.prom");
    for (const Case& c : cases) {
        CFile::Remove(from);
        CFile::Remove(to);
        if (c.fromExists) rig.write("seat.prom.writing", "new\n");
        if (c.toExists) rig.write("seat.prom", "old\n");
        const bool moved = MoveFileExW(from, to, c.flags) != 0;
        const DWORD error = GetLastError();
        const std::string after = rig.read("seat.prom");
        const bool ok = moved == c.moves && (moved ? after == "new\n" && !CFile::Exists(from)
                                                   : error == DWORD(c.error) && after == (c.toExists ? "old\n" : "<none>"));
        NILO_FILE_CHECK(ok, std::string(c.what) + ": error " + std::to_string(error) + ", file " + after);
    }
}

inline void ProfileStringsReadAsWindowsReadsThem(FileRig& rig) {
    rig.write("config.ini",
              "; seat settings\r\n"
              "[CONFIG]\r\n"
              "enable_log=1\r\n"
              "server_url = http://127.0.0.1:5560/authsvl \r\n"
              "empty=\r\n"
              "equals=a=b\r\n"
              "enable_log=0\r\n"
              ";certify_type=2\r\n"
              "[Other]\r\n"
              "url_num=2\r\n");
    const std::u16string ini = rig.path("config.ini");
    struct Case {
        const char16_t *section, *key, *defaultText;
        DWORD capacity;
        std::u16string file, expected;
    } cases[] = {
        {u"CONFIG", u"enable_log", u"0", 64, ini, u"1"},
        {u"config", u"ENABLE_LOG", u"0", 64, ini, u"1"},  // names match without regard to case
        {u"CONFIG", u"server_url", u"", 64, ini, u"http://127.0.0.1:5560/authsvl"},
        {u"CONFIG", u"server_url", u"", 8, ini, u"http://"},  // cut to capacity - 1
        {u"CONFIG", u"empty", u"x", 64, ini, u""},
        {u"CONFIG", u"equals", u"", 64, ini, u"a=b"},
        {u"CONFIG", u"certify_type", u"0", 64, ini, u"0"},  // a comment is no key
        {u"CONFIG", u"url_num", u"7", 64, ini, u"7"},       // in another section
        {u"CONFIG", u"missing", u"dflt", 64, ini, u"dflt"},
        {u"CONFIG", u"missing", u"abcdef", 4, ini, u"abc"},  // the default is cut alike
        {u"CONFIG", u"enable_log", u"dflt", 64, rig.path("absent.ini"), u"dflt"},
    };
    for (const Case& c : cases) {
        std::u16string buffer(c.capacity, u'#');
        const DWORD count = GetPrivateProfileStringW(c.section, c.key, c.defaultText, &buffer[0], c.capacity, c.file);
        const std::u16string got = buffer.substr(0, count < c.capacity ? count : 0);
        auto narrow = [](const std::u16string& text) {
            std::string out;
            for (char16_t ch : text) out += ch < 0x80 ? char(ch) : '?';
            return out;
        };
        NILO_FILE_CHECK(got == c.expected && buffer[count] == u'\0', narrow(c.key) + " gave \"" + narrow(got) + "\"");
    }
}

}  // namespace file_cases

inline const std::vector<FileCase>& FileCases() {
    static const std::vector<FileCase> cases = {
        {"FileOpenModesAndTheirErrors", file_cases::OpenModesAndTheirErrors},
        {"FileMoveFileExReplacesOnlyWhenAsked", file_cases::MoveFileExReplacesOnlyWhenAsked},
        {"ProfileStringsReadAsWindowsReadsThem", file_cases::ProfileStringsReadAsWindowsReadsThem},
    };
    return cases;
}

}  // namespace nilo::contract
