// CRegKey over registry files in a private folder.
#include "platform/posix/registry_file.h"
#include "platform/registry.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "tests/posix/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace nilo {
namespace {

using Bytes = std::basic_string<BYTE>;
using test::WriteBytes;

// The tests count on these values: 0x1f90 is 8080, Server has 15 characters and Empty is a value
// with no bytes. Only the VOD key has a header, so Software\Nilo exists merely as its parent. That
// section also comes last, so a line appended to this text falls into the VOD key.
const char kSeatFile[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Nilo\\VOD]\n"
    "\"Server\"=\"vod.example.org\"\n"
    "\"Port\"=dword:00001f90\n"
    "\"Empty\"=hex:\n"
    "\n";

class RegistryTest : public ::testing::Test {
protected:
    // Only the user folder and file are made here. The machine path points into a folder that does
    // not exist, so tests start with one filled root and one without a file.
    void SetUp() override {
        ASSERT_TRUE(dir.Ok());
        user = dir.Path("user/registry.reg");
        machine = dir.Path("machine/registry.reg");
        posix::SetRegistryFilePath(HKEY_CURRENT_USER, user);
        posix::SetRegistryFilePath(HKEY_LOCAL_MACHINE, machine);
        // The folder must come before WriteBytes, since an output stream creates a file but not
        // the folder it lies in.
        ASSERT_EQ(mkdir(dir.Path("user").c_str(), 0755), 0);
        WriteBytes(user, kSeatFile);
    }
    // The paths are set for the whole process and outlive the fixture. An empty path brings back
    // the default; without this, later tests would keep a path into a folder already removed.
    void TearDown() override {
        posix::SetRegistryFilePath(HKEY_CURRENT_USER, "");
        posix::SetRegistryFilePath(HKEY_LOCAL_MACHINE, "");
    }

    test::TempDir dir;
    std::string user, machine;
};

// Case, a trailing backslash and the KEY_WOW64_64KEY flag make no difference to what is found.
// Software\Nil is the start of Software\Nilo as text but not a whole key name, so it must not
// match. A root whose file does not exist acts as one without subkeys.
TEST_F(RegistryTest, OpenFindsListedKeysWithoutRegardToCase) {
    const struct {
        HKEY root;
        std::u16string key;
        REGSAM sam;
        LONG result;
    } cases[] = {
        {HKEY_CURRENT_USER, u"Software\\Nilo\\VOD", KEY_READ, ERROR_SUCCESS},
        {HKEY_CURRENT_USER, u"software\\NILO\\vod", KEY_QUERY_VALUE | KEY_WOW64_64KEY, ERROR_SUCCESS},
        {HKEY_CURRENT_USER, u"Software\\Nilo\\VOD\\", KEY_READ, ERROR_SUCCESS},
        {HKEY_CURRENT_USER, u"Software\\Nilo", KEY_READ, ERROR_SUCCESS},  // a parent
        {HKEY_CURRENT_USER, u"", KEY_READ, ERROR_SUCCESS},                // the root itself
        {HKEY_CURRENT_USER, u"Software\\Nilo\\VOD\\Absent", KEY_READ, ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, u"Software\\Nil", KEY_READ, ERROR_FILE_NOT_FOUND},
        // The other root has its own file, not written yet.
        {HKEY_LOCAL_MACHINE, u"Software\\Nilo\\VOD", KEY_READ, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        CRegKey key;
        // Cleared for each case, so that the check of GetLastError sees what this Open set and not
        // a code left by the case before.
        SetLastError(0);
        EXPECT_EQ(key.Open(c.root, c.key, c.sam), c.result) << ToUtf8(c.key);
        if (c.result != ERROR_SUCCESS) {
            EXPECT_EQ(GetLastError(), DWORD(c.result)) << ToUtf8(c.key);
            // A size is passed so that the query is a valid one, and its refusal can only come
            // from the key not being open.
            DWORD size = 0;
            EXPECT_NE(key.QueryValue(u"Server", nullptr, nullptr, &size), ERROR_SUCCESS);
        }
    }
}

// The size argument works both ways: it goes in as the room in the buffer and comes out as the
// size of the value, both in bytes. It therefore has to be set again before each call that passes
// a buffer.
TEST_F(RegistryTest, QueryValueGivesSizeTypeAndBytes) {
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\Nilo\\VOD", KEY_READ | KEY_WOW64_64KEY), ERROR_SUCCESS);

    // Size query: no data buffer.
    DWORD type = 0, size = 0;
    // The lower-case name shows that value names, like key names, match without regard to case.
    ASSERT_EQ(key.QueryValue(u"server", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, DWORD((15 + 1) * 2));  // "vod.example.org" and its terminator

    // Too small: ERROR_MORE_DATA and the size needed.
    BYTE small[8];
    size = sizeof small;
    EXPECT_EQ(key.QueryValue(u"Server", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 32u);

    // Big enough: the bytes and their size; type may be left out.
    BYTE buffer[64] = {};
    // The failed call left 32 here, the size needed, so the real room is put back.
    size = sizeof buffer;
    ASSERT_EQ(key.QueryValue(u"Server", nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 32u);
    // The string is read up to the first zero character. As the buffer starts out zeroed, it is
    // the size of 32 above that shows the terminator is part of the value.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"vod.example.org");

    // Exactly the size is enough.
    size = 4;
    DWORD port = 0;
    // The file's 00001f90 comes back as a number in memory, 0x1f90 or 8080, in exactly the four
    // bytes offered.
    ASSERT_EQ(key.QueryValue(u"Port", &type, reinterpret_cast<BYTE*>(&port), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(port, 8080u);

    // Any number but 0 would do: a value without bytes must overwrite it with 0 and still count as
    // found.
    size = 99;
    ASSERT_EQ(key.QueryValue(u"Empty", &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 0u);

    // Type alone, and a data buffer without a size.
    type = 0;
    EXPECT_EQ(key.QueryValue(u"Port", &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // Without a size the call cannot know how much room the buffer has, so a missing size is
    // accepted only when the buffer is missing too.
    EXPECT_EQ(key.QueryValue(u"Port", &type, buffer, nullptr), ERROR_INVALID_PARAMETER);

    size = sizeof buffer;
    EXPECT_EQ(key.QueryValue(u"Absent", &type, buffer, &size), ERROR_FILE_NOT_FOUND);
}

// The key is opened before the file changes, so an open key must not hold a copy of the values
// from the time of Open.
TEST_F(RegistryTest, QueryReadsTheFileAfresh) {
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\Nilo\\VOD", KEY_READ), ERROR_SUCCESS);
    std::string edited = kSeatFile;
    // The new number has the same eight digits: 0x50 is 80.
    edited.replace(edited.find("00001f90"), 8, "00000050");
    WriteBytes(user, edited + "\"Added\"=dword:00000001\n");
    DWORD port = 0, size = 4;
    ASSERT_EQ(key.QueryValue(u"Port", nullptr, reinterpret_cast<BYTE*>(&port), &size), ERROR_SUCCESS);
    EXPECT_EQ(port, 80u);
    EXPECT_EQ(key.QueryValue(u"Added", nullptr, nullptr, &size), ERROR_SUCCESS);
}

// Rights belong to each open key, not to the file: two keys on the same path, one for reading and
// one for setting, are each refused what they did not ask for.
TEST_F(RegistryTest, SetValueNeedsSetRights) {
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\Nilo\\VOD", KEY_READ), ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(key.SetValue(u"Flag", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    // The refused set must not have left a value behind.
    EXPECT_EQ(key.QueryValue(u"Flag", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

    // Set rights alone do not allow reading.
    CRegKey writer;
    ASSERT_EQ(writer.Open(HKEY_CURRENT_USER, u"Software\\Nilo\\VOD", KEY_SET_VALUE), ERROR_SUCCESS);
    EXPECT_EQ(writer.SetValue(u"Flag", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(writer.QueryValue(u"Flag", nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    // The reading key was opened before the value existed and still finds it, because queries go
    // back to the file.
    EXPECT_EQ(key.QueryValue(u"Flag", nullptr, nullptr, &size), ERROR_SUCCESS);
}

TEST_F(RegistryTest, SetValueWritesTheFileAndKeepsTheRest) {
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\Nilo\\VOD", KEY_ALL_ACCESS | KEY_WOW64_64KEY), ERROR_SUCCESS);
    const std::u16string title = u"재생";
    const Bytes text = [&] {
        Bytes b;
        // Spells out UTF-16 low byte first, whatever the byte order of the machine. The two
        // characters U+C7AC and U+C0DD give AC C7 DD C0, and the two zero bytes added below end
        // the string, six bytes in all.
        for (char16_t c : title) b.push_back(BYTE(c & 0xFF)), b.push_back(BYTE(c >> 8));
        return b + Bytes(2, 0);
    }();
    ASSERT_EQ(key.SetValue(u"Title", REG_SZ, text.data(), DWORD(text.size())), ERROR_SUCCESS);
    const DWORD port = 9090;
    // The name differs from the file's Port only in case, so this must change that value; looking
    // up Port below has to give the new bytes.
    ASSERT_EQ(key.SetValue(u"PORT", REG_DWORD, reinterpret_cast<const BYTE*>(&port), 4), ERROR_SUCCESS);
    // Null data is fine with length 0, which stores an empty value. With any length above 0, as in
    // the next call, there is nothing to copy from and nothing may be stored.
    ASSERT_EQ(key.SetValue(u"Nothing", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(key.SetValue(u"Bad", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);

    // A reader of its own loads the file from disk, so the checks below see what was really
    // written and not what the key may remember.
    posix::RegistryFile file;
    ASSERT_EQ(file.Load(user), ERROR_SUCCESS);
    const std::u16string path = u"HKEY_CURRENT_USER\\Software\\Nilo\\VOD";
    ASSERT_NE(file.Find(path, u"Title"), nullptr);
    EXPECT_EQ(file.Find(path, u"Title")->data, text);
    ASSERT_NE(file.Find(path, u"Port"), nullptr);
    // 9090 is 0x2382, stored low byte first as 82 23 00 00.
    EXPECT_EQ(file.Find(path, u"Port")->data, (Bytes{0x82, 0x23, 0, 0}));
    ASSERT_NE(file.Find(path, u"Server"), nullptr);  // untouched values stay
    ASSERT_NE(file.Find(path, u"Nothing"), nullptr);
    EXPECT_EQ(file.Find(path, u"Bad"), nullptr);
    // The values went into the section already there: no second VOD section and no entry for the
    // parents was added.
    EXPECT_EQ(file.Keys().size(), 1u);
}

TEST_F(RegistryTest, SetValueLeavesAFileItCannotWriteBackWhole) {
    // Each of these files holds a line the reader keeps nothing of; writing
    // the file again would lose it.
    const std::string key = "[HKEY_CURRENT_USER\\Software\\Nilo\\VOD]\n";
    // In turn: a comment, a number that is not hexadecimal, the removal of a value, the removal of
    // a key, a continued value whose next line is missing, and a second header after a section has
    // begun. Open still accepts each file; only the set is refused.
    const std::string cases[] = {
        key + "; seat 7, set up by IT\n\"Server\"=\"a\"\n",
        key + "\"Server\"=\"a\"\n\"Port\"=dword:zz\n",
        key + "\"Old\"=-\n",
        key + "[-HKEY_CURRENT_USER\\Software\\Gone]\n",
        key + "\"Cut\"=hex:01,02,\\\n",
        "Windows Registry Editor Version 5.00\n" + key + "Windows Registry Editor Version 5.00\n",
    };
    const DWORD port = 9090;
    for (const std::string& text : cases) {
        WriteBytes(user, text);
        CRegKey reg;
        ASSERT_EQ(reg.Open(HKEY_CURRENT_USER, u"Software\\Nilo\\VOD", KEY_ALL_ACCESS), ERROR_SUCCESS) << text;
        EXPECT_EQ(reg.SetValue(u"Port", REG_DWORD, reinterpret_cast<const BYTE*>(&port), 4), ERROR_BADDB) << text;
        // Comparing the whole text also catches a file that was emptied or partly rewritten before
        // the refusal.
        EXPECT_EQ(test::ReadBytes(user), text);
    }

    // What the reader keeps whole, header and blank lines included, is written.
    for (const std::string& text : {"REGEDIT4\n\n" + key + "\"Server\"=\"a\"\n", key + "\"Long\"=hex:01,\\\n  02\n"}) {
        // The second text continues a value over two lines like the refused one above, but here
        // the next line exists, so the value is complete and can be written again.
        WriteBytes(user, text);
        CRegKey reg;
        ASSERT_EQ(reg.Open(HKEY_CURRENT_USER, u"Software\\Nilo\\VOD", KEY_ALL_ACCESS), ERROR_SUCCESS);
        EXPECT_EQ(reg.SetValue(u"Port", REG_DWORD, reinterpret_cast<const BYTE*>(&port), 4), ERROR_SUCCESS) << text;
    }
}

TEST_F(RegistryTest, RootsKeepSeparateFiles) {
    CRegKey root;
    // Opening a root itself works even without its file, unlike a key below it; otherwise no first
    // value could ever be stored.
    ASSERT_EQ(root.Open(HKEY_LOCAL_MACHINE, u"", KEY_ALL_ACCESS), ERROR_SUCCESS);
    const DWORD one = 1;
    // The machine file and its folder are made by the first value.
    ASSERT_EQ(root.SetValue(u"Installed", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    posix::RegistryFile file;
    ASSERT_EQ(file.Load(machine), ERROR_SUCCESS);
    // A value directly under the root is kept under the root's bare name, with no backslash after
    // it.
    EXPECT_NE(file.Find(u"HKEY_LOCAL_MACHINE", u"Installed"), nullptr);

    CRegKey userRoot;
    ASSERT_EQ(userRoot.Open(HKEY_CURRENT_USER, u"", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(userRoot.QueryValue(u"Installed", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

// Covers a key never opened, one closed and one whose reopening failed. The checks ask for any
// error, not a certain code, so the code returned may change.
TEST_F(RegistryTest, ClosedKeyRefusesEverything) {
    CRegKey key;
    DWORD size = 0;
    EXPECT_NE(key.QueryValue(u"Server", nullptr, nullptr, &size), ERROR_SUCCESS);
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\Nilo\\VOD", KEY_ALL_ACCESS), ERROR_SUCCESS);
    key.Close();
    EXPECT_NE(key.QueryValue(u"Server", nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_NE(key.SetValue(u"Server", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    // A failed open leaves the key closed, even if it was open before.
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\Nilo\\VOD", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\Absent", KEY_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(key.QueryValue(u"Server", nullptr, nullptr, &size), ERROR_SUCCESS);
}

// Sets an environment variable for one scope.
class EnvGuard {
public:
    // A null value means the variable is to be unset. The old value is copied at once, as the
    // pointer from getenv may not survive the setenv that follows. The name is kept as a pointer
    // only, so it must outlive the guard, as a string literal does.
    EnvGuard(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // An empty m_old means the variable was not set before, which differs from set to an empty
    // string, so it is removed rather than emptied.
    ~EnvGuard() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Both overrides are cleared first, since a path set by hand wins over the defaults. The
// environment is consulted when the path is asked for, so each guard takes effect at once.
TEST(RegistryPaths, DefaultsFollowTheUsersConfigFolder) {
    posix::SetRegistryFilePath(HKEY_CURRENT_USER, "");
    posix::SetRegistryFilePath(HKEY_LOCAL_MACHINE, "");
    EnvGuard home("HOME", "/home/kiosk");
    {
        EnvGuard xdg("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(posix::RegistryFilePath(HKEY_CURRENT_USER), "/srv/config/nilo-vod/registry.reg");
    }
    {
        EnvGuard xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(posix::RegistryFilePath(HKEY_CURRENT_USER), "/home/kiosk/.config/nilo-vod/registry.reg");
    }
    {
        EnvGuard xdg("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
        EXPECT_EQ(posix::RegistryFilePath(HKEY_CURRENT_USER), "/home/kiosk/.config/nilo-vod/registry.reg");
    }
    EXPECT_EQ(posix::RegistryFilePath(HKEY_LOCAL_MACHINE), "/etc/nilo-vod/registry.reg");
    {
        // A seat's service shows /etc/nilo-vod in a folder of its own; the
        // user's file stays where it is.
        EnvGuard settings("NILO_VOD_SETTINGS", "/run/nilo-vod/settings/");
        // The slash that ends the setting must not be doubled in the path.
        EXPECT_EQ(posix::RegistryFilePath(HKEY_LOCAL_MACHINE), "/run/nilo-vod/settings/registry.reg");
        EXPECT_EQ(posix::RegistryFilePath(HKEY_CURRENT_USER), "/home/kiosk/.config/nilo-vod/registry.reg");
    }
    {
        EnvGuard settings("NILO_VOD_SETTINGS", "settings");  // not absolute: ignored
        EXPECT_EQ(posix::RegistryFilePath(HKEY_LOCAL_MACHINE), "/etc/nilo-vod/registry.reg");
    }
    posix::SetRegistryFilePath(HKEY_LOCAL_MACHINE, "/tmp/x.reg");
    // The override applies to one root only; the user's path below still follows HOME.
    EXPECT_EQ(posix::RegistryFilePath(HKEY_LOCAL_MACHINE), "/tmp/x.reg");
    EXPECT_EQ(posix::RegistryFilePath(HKEY_CURRENT_USER).substr(0, 12), "/home/kiosk/");
    posix::SetRegistryFilePath(HKEY_LOCAL_MACHINE, "");
}

}  // namespace
}  // namespace nilo
