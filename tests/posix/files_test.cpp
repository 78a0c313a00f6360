// CFile on the real file system: open modes, share modes, errors, paths.
#include "platform/posix/paths.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "tests/faults/guards.h"
#include "tests/posix/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace nilo {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Runs CFile and the path helpers against real files. Each FileTest case works in a TempDir of its
// own and uses WriteBytes and ReadBytes to prepare files and to check on disk what CFile claims to
// have done. Paths reach CFile either as native text through Wide or in backslash form through
// dir.WinPath, and both forms must name the same file. Failures are checked through Open's error
// argument, through GetLastError, or through both. The Paths cases at the end call the conversion
// functions directly and touch no file.
std::u16string Wide(const std::string& text) { return FromUtf8(text); }

class FileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }

    // True only when the whole text was taken; a short write counts as a failure.
    bool Put(CFile& file, const std::string& text) { return file.Write(text.data(), text.size()) == text.size(); }

    test::TempDir dir;
};

TEST_F(FileTest, CreateTruncatesUnlessNoTruncate) {
    const std::string path = dir.Path("log.txt");
    WriteBytes(path, "old contents");
    {
        CFile file;
        // modeCreate alone empties an existing file: the 12 bytes of "old contents" are gone
        // before the first write.
        ASSERT_TRUE(file.Open(Wide(path), CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(file.GetLength(), 0u);
        EXPECT_TRUE(Put(file, "abc"));
    }
    EXPECT_EQ(ReadBytes(path), "abc");
    {
        // The log's way of appending: keep, go to the end, write.
        CFile file;
        ASSERT_TRUE(file.Open(Wide(path), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite));
        // modeNoTruncate kept the three bytes of "abc". SeekToEnd returns the new position, 3, and
        // "de" lands behind them; written at offset 0 it would have given "dec".
        EXPECT_EQ(file.GetLength(), 3u);
        EXPECT_EQ(file.SeekToEnd(), 3u);
        EXPECT_TRUE(Put(file, "de"));
    }
    EXPECT_EQ(ReadBytes(path), "abcde");
}

TEST_F(FileTest, CreateMakesAMissingFileAndPlainOpenDoesNot) {
    const std::string path = dir.Path("new.bin");
    CFile file;
    // The start value -1 is none of the expected codes, so a call that stored nothing would show.
    // The successful Open below must likewise overwrite the ERROR_FILE_NOT_FOUND left here by the
    // failed one.
    LONG error = -1;
    EXPECT_FALSE(file.Open(Wide(path), CFile::modeWrite, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CFile::Exists(Wide(path)));
    ASSERT_TRUE(file.Open(Wide(path), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite, &error));
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(CFile::Exists(Wide(path)));
}

TEST_F(FileTest, ReadsBackWhatWasWrittenIncludingNuls) {
    const std::string path = dir.Path("data.bin");
    // The length is given because the first byte is already a NUL, at which a plain literal would
    // end. The \r\n shows that line ends pass through untranslated.
    const std::string bytes("\0\x01\xFF\r\n\0end", 9);
    {
        CFile file;
        ASSERT_TRUE(file.Open(Wide(path), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
        EXPECT_EQ(file.Write(bytes.data(), bytes.size()), bytes.size());
    }
    CFile file;
    ASSERT_TRUE(file.Open(Wide(path), CFile::modeRead | CFile::shareDenyNone));
    char buffer[32] = {};
    // Asking for 32 bytes when 9 are left is no error: Read returns what there was, and 0 once the
    // end is reached.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), bytes.size());
    EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
}

TEST_F(FileTest, MissingFileAndMissingFolderAreToldApart) {
    WriteBytes(dir.Path("plain"), "x");
    struct Case {
        std::string path;
        UINT flags;
        LONG error;
    };
    // ERROR_FILE_NOT_FOUND is for a missing last part only. If an earlier part is missing or is no
    // folder, the answer is ERROR_PATH_NOT_FOUND, with modeCreate too, since Open makes no
    // folders. dir.Path("") stands for the folder itself, and 300 characters exceed the 255-byte
    // limit on names in the usual Linux file systems.
    const Case cases[] = {
        {dir.Path("absent.txt"), CFile::modeRead, ERROR_FILE_NOT_FOUND},
        {dir.Path("absent/file.txt"), CFile::modeRead, ERROR_PATH_NOT_FOUND},
        {dir.Path("absent/file.txt"), CFile::modeCreate | CFile::modeWrite, ERROR_PATH_NOT_FOUND},
        {dir.Path("absent/deeper/file.txt"), CFile::modeRead, ERROR_PATH_NOT_FOUND},
        // A file where a folder should be.
        {dir.Path("plain/file.txt"), CFile::modeCreate | CFile::modeWrite, ERROR_PATH_NOT_FOUND},
        // A folder is not a file, for reading or writing.
        {dir.Path(""), CFile::modeRead, ERROR_ACCESS_DENIED},
        {dir.Path(""), CFile::modeWrite, ERROR_ACCESS_DENIED},
        {dir.Path(std::string(300, 'n')), CFile::modeRead, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        CFile file;
        LONG error = -1;
        // Cleared so that the code found afterwards comes from this Open. The error argument and
        // GetLastError must agree.
        SetLastError(0);
        EXPECT_FALSE(file.Open(Wide(c.path), c.flags, &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(GetLastError(), DWORD(c.error)) << c.path;
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST_F(FileTest, ExclusiveShareRefusesASecondExclusiveOpenerInThisProcess) {
    const std::u16string path = Wide(dir.Path("lock.txt"));
    CFile first;
    ASSERT_TRUE(first.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
    CFile second;
    LONG error = -1;
    // Both openers are in one process, so the lock has to belong to the open file. A POSIX fcntl
    // record lock belongs to the process and would let the second opener in.
    EXPECT_FALSE(second.Open(path, CFile::modeRead | CFile::shareExclusive, &error));
    EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    // Without a share lock of its own a reader still gets in.
    CFile reader;
    EXPECT_TRUE(reader.Open(path, CFile::modeRead | CFile::shareDenyNone));
    // Close gives the lock up, and the CFile whose Open was refused can then be used for another
    // try.
    first.Close();
    EXPECT_TRUE(second.Open(path, CFile::modeRead | CFile::shareExclusive, &error));
}

TEST_F(FileTest, ARefusedOpenerLeavesTheHoldersFileAlone) {
    const std::string path = dir.Path("held.txt");
    CFile holder;
    ASSERT_TRUE(holder.Open(Wide(path), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
    ASSERT_TRUE(Put(holder, "keep me"));
    CFile other;
    LONG error = -1;
    // modeCreate without modeNoTruncate empties the file, so Open must have the lock before it
    // truncates. In the other order the call would fail and "keep me" would be lost all the same.
    EXPECT_FALSE(other.Open(Wide(path), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error));
    EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadBytes(path), "keep me");
}

TEST_F(FileTest, ExclusiveShareRefusesAnotherProcess) {
    const std::string path = dir.Path("seat.lock");
    // The child reports over ready once it has tried the lock, and then waits on release, so it
    // still holds the file while the parent tries.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // The child has to close its copy of this write end. With it open, its own read on release
        // would never see the end of the pipe, and the parent would wait forever in waitpid.
        close(release[1]);
        CFile file;
        // The result goes to the parent as a letter, because a GoogleTest failure recorded in the
        // child would stay in the child's memory.
        const char ok = file.Open(Wide(path), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive) ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        // Nothing is ever written to release; this read returns when the parent closes its end.
        char c;
        (void)!read(release[0], &c, 1);
        // _exit runs no destructors and no further tests in the child. The kernel closes its
        // descriptors, and the lock goes with them.
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char ok = 0;
    // Blocks until the child has made its attempt, so the parent's Open below cannot come first.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');

    CFile file;
    LONG error = -1;
    EXPECT_FALSE(file.Open(Wide(path), CFile::modeReadWrite | CFile::shareExclusive, &error));
    EXPECT_EQ(error, ERROR_SHARING_VIOLATION);

    // Closes the last write end and so lets the child go. waitpid then makes sure that it is gone
    // before the lock is tried again.
    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    // The lock went with the other process.
    EXPECT_TRUE(file.Open(Wide(path), CFile::modeReadWrite | CFile::shareExclusive, &error));
}

TEST_F(FileTest, ReadOnlyFolderRefusesNewFiles) {
    test::PermissionsBindRoot heldToPermissions;  // root writes through permission bits otherwise
    ASSERT_TRUE(heldToPermissions.Ok());
    const std::string folder = dir.Path("locked");
    // Mode 0555 has no write bit, so the folder can be searched but takes no new entries.
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
    CFile file;
    LONG error = -1;
    EXPECT_FALSE(file.Open(Wide(folder + "/new.txt"), CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, SetLengthCutsOrExtendsAndMovesToTheNewEnd) {
    const std::string path = dir.Path("sized.bin");
    CFile file;
    ASSERT_TRUE(file.Open(Wide(path), CFile::modeCreate | CFile::modeReadWrite));
    ASSERT_TRUE(Put(file, "abcdef"));
    ASSERT_TRUE(file.SetLength(3));
    EXPECT_EQ(file.GetLength(), 3u);
    // SetLength(3) left the position at 3, so "xy" follows "abc" directly. From the old position,
    // 6, it would have left three NULs in between.
    ASSERT_TRUE(Put(file, "xy"));
    // The file is still open, so the bytes must be visible to other readers without waiting for
    // Close.
    EXPECT_EQ(ReadBytes(path), "abcxy");
    // Growing from 5 to 8 bytes fills the gap with three NULs.
    ASSERT_TRUE(file.SetLength(8));
    EXPECT_EQ(ReadBytes(path), std::string("abcxy\0\0\0", 8));
    EXPECT_EQ(file.SeekToEnd(), 8u);
    ASSERT_TRUE(file.SetLength(0));
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST_F(FileTest, MoveReplacesOnlyWhenAskedAndRemoveDeletes) {
    WriteBytes(dir.Path("new"), "new");
    WriteBytes(dir.Path("old"), "old");
    EXPECT_FALSE(MoveFileExW(dir.WinPath("new"), dir.WinPath("old"), 0)) << "an existing file stays";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadBytes(dir.Path("old")), "old");
    EXPECT_TRUE(MoveFileExW(dir.WinPath("new"), dir.WinPath("old"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadBytes(dir.Path("old")), "new");
    EXPECT_FALSE(CFile::Exists(dir.WinPath("new")));
    // The replace flag does not excuse a missing source, and the target survives the failed move:
    // the first Remove below still finds it.
    EXPECT_FALSE(MoveFileExW(dir.WinPath("gone"), dir.WinPath("old"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(CFile::Remove(dir.WinPath("old")));
    EXPECT_FALSE(CFile::Remove(dir.WinPath("old")));
    EXPECT_FALSE(CFile::Exists(dir.WinPath("old")));
}

TEST_F(FileTest, ClosedFileDoesNothing) {
    CFile file;
    char buffer[4];
    // A CFile that was never opened answers each call with zero or false.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Write("abcd", 4), 0u);
    EXPECT_FALSE(file.SetLength(1));
}

TEST_F(FileTest, FullDiskGivesAShortWrite) {
    // Linux's /dev/full accepts an open for writing but fails each write as if the disk were full.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    CFile file;
    ASSERT_TRUE(file.Open(u"\\dev\\full", CFile::modeWrite));
    SetLastError(0);
    EXPECT_EQ(file.Write("abc", 3), 0u);
    EXPECT_EQ(GetLastError(), 112u);  // ERROR_DISK_FULL
}

TEST_F(FileTest, WindowsPathsNameTheSameFile) {
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
    WriteBytes(dir.Path("sub/config.ini"), "content");
    CFile file;
    ASSERT_TRUE(file.Open(dir.WinPath("sub/config.ini"), CFile::modeRead));
    EXPECT_EQ(file.GetLength(), 7u);
    EXPECT_TRUE(CFile::Exists(dir.WinPath("sub/config.ini")));
    EXPECT_TRUE(CFile::Exists(dir.WinPath("sub")));  // existence only, folders too
    EXPECT_FALSE(CFile::Exists(dir.WinPath("sub/absent.ini")));
    // An empty path names nothing; it does not stand for the working folder.
    EXPECT_FALSE(CFile::Exists(u""));
}

TEST_F(FileTest, RelativePathsStartAtTheWorkingFolder) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(mkdir(dir.Path("logs").c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    CFile file;
    // The working folder belongs to the whole process. The result is kept and checked only after
    // the old folder is restored, since a failed ASSERT here would return and leave later tests in
    // the wrong place.
    const bool opened = file.Open(u"logs\\today.log", CFile::modeCreate | CFile::modeWrite);
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(opened);
    // The file was found when it was opened, so changing the working folder back does not affect
    // this write.
    EXPECT_TRUE(Put(file, "x"));
    EXPECT_EQ(ReadBytes(dir.Path("logs/today.log")), "x");
}

// The descriptors open now, less the one that listed them.
std::set<int> OpenDescriptors() {
    std::set<int> fds;
    DIR* d = opendir("/proc/self/fd");
    // Without /proc the set is empty, and the count check in the test below then fails instead of
    // passing with nothing checked.
    if (!d) return fds;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
    closedir(d);
    // The listing included opendir's own descriptor, which is closed by now, so F_GETFD fails on
    // it and it is erased.
    for (auto it = fds.begin(); it != fds.end();) it = fcntl(*it, F_GETFD) < 0 ? fds.erase(it) : std::next(it);
    return fds;
}

TEST_F(FileTest, DescriptorIsNotInheritedByChildPrograms) {
    const std::set<int> before = OpenDescriptors();
    CFile file;
    ASSERT_TRUE(file.Open(Wide(dir.Path("cloexec")), CFile::modeCreate | CFile::modeWrite));
    int checked = 0;
    for (int fd : OpenDescriptors()) {
        // Descriptors that were open beforehand, such as those of the test runner, may lack the
        // flag and are passed over.
        if (before.count(fd)) continue;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
        ++checked;
    }
    // Exactly one new descriptor proves that the loop did look at the CFile's own.
    EXPECT_EQ(checked, 1);
}

TEST(Paths, WindowsPathsMapToTheFileSystem) {
    struct Case {
        std::u16string windows;
        std::string native;
    };
    // Backslashes become slashes and a leading letter with its colon is dropped, whether or not a
    // backslash follows: d:\Nilo\logs\a.log gives /Nilo/logs/a.log. The case of names is kept, and
    // other characters come out as UTF-8.
    const Case cases[] = {
        {u"C:\\connect_certify.txt", "/connect_certify.txt"},
        {u"\\opt\\nilo\\config.ini", "/opt/nilo/config.ini"},
        {u"d:\\Nilo\\logs\\a.log", "/Nilo/logs/a.log"},
        {u"config.ini", "config.ini"},
        {u"logs\\a.log", "logs/a.log"},
        {u"C:relative.txt", "relative.txt"},
        {u"/already/posix", "/already/posix"},
        {u"1:\\x", "1:/x"},  // not a drive letter
        {u"\\재생\\목록.txt", "/\xEC\x9E\xAC\xEC\x83\x9D/\xEB\xAA\xA9\xEB\xA1\x9D.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(posix::NativePath(c.windows), c.native);
    // The way back adds no drive letter.
    EXPECT_EQ(posix::WindowsPath("/opt/nilo/Nilo-VOD"), u"\\opt\\nilo\\Nilo-VOD");
}

TEST(Paths, ParentFolder) {
    EXPECT_EQ(posix::ParentFolder("/a/b/c.txt"), "/a/b");
    // A slash at the end does not count as a separator, so the result is /a and not /a/b. The
    // parent of an entry in the root is the root itself, and a bare name has an empty parent.
    EXPECT_EQ(posix::ParentFolder("/a/b/"), "/a");
    EXPECT_EQ(posix::ParentFolder("/c.txt"), "/");
    EXPECT_EQ(posix::ParentFolder("c.txt"), "");
    EXPECT_EQ(posix::ParentFolder("logs/c.txt"), "logs");
}

}  // namespace
}  // namespace nilo
