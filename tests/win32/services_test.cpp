// The Windows system services run for real (under Wine): profile strings,
// the registry, the adapter list, files with share modes, code pages and the
// operating-system facts the kiosk reads; and the files' and profile's
// contract cases (tests/contract), each as a test of this runner.
#include "tests/contract/file_cases.h"
#include "app/MORAVEL_PLAYERDlg.h"
#include "app/configuration.h"
#include "app/kiosk_parts.h"
#include "app/seat_metrics.h"
#include "common/event_log.h"
#include "common/module_paths.h"
#include "common/windows_bitness.h"
#include "identity/certification.h"
#include "identity/host_identity.h"
#include "identity/identity_source.h"
#include "platform/registry.h"
#include "platform/adapters.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/module.h"
#include "platform/system_log.h"
#include "portal/browser_emulation.h"
#include "test_runner.h"

#include "platform/win32/windows_api.h"

#include <cstring>
#include <ctime>
#include <vector>

namespace win32 = nilo::win32;

namespace {

using nilo::CFile;

// A scratch folder under %TEMP%, removed with its files afterwards.
class TempFolder {
public:
    // The process id and the running count make the name: the first folder of process 1234 ends in
    // nilo-w32-1234-1, the next in -2. Two runs at once, or two folders in one test, therefore
    // never share files. GetTempPathW returns its path with the closing backslash, so none is
    // added.
    TempFolder() {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        m_path = win32::Utf16(base) + u"nilo-w32-" + Number(::GetCurrentProcessId()) + u"-" + Number(++s_count);
        ::CreateDirectoryW(win32::Wide(m_path), nullptr);
    }
    // The files go first because RemoveDirectoryW takes only an empty folder. A file made in it
    // without a call to File stays, and the folder with it. Deleting a listed name that was never
    // created simply fails and is ignored.
    ~TempFolder() {
        for (const auto& file : m_files) ::DeleteFileW(win32::Wide(file));
        ::RemoveDirectoryW(win32::Wide(m_path));
    }
    // A copy would delete the same files and folder a second time, while the first object may
    // still be using them.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Creates nothing on disk: it builds the full path and notes it for removal. Asking twice for
    // one name lists it twice, which does no harm since the second delete finds nothing.
    std::u16string File(const std::u16string& name) {
        m_files.push_back(m_path + u"\\" + name);
        return m_files.back();
    }
    // Replaces whatever the file held. The share mode of 0 shuts out other openers until the
    // handle goes at the end of the function, so the code under test can open the file once this
    // returns.
    void Write(const std::u16string& path, const std::string& bytes) {
        win32::UniqueHandle h(::CreateFileW(win32::Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        ::WriteFile(h.Get(), bytes.data(), DWORD(bytes.size()), &written, nullptr);
    }
    // Decimal digits are the same in ASCII and UTF-16, so each char can be widened by itself.
    static std::u16string Number(unsigned long n) {
        std::string s = std::to_string(n);
        return std::u16string(s.begin(), s.end());
    }

private:
    static inline int s_count = 0;
    std::u16string m_path;
    std::vector<std::u16string> m_files;
};

// A key under HKEY_CURRENT_USER made for one test and deleted with its values.
class ScratchKey {
public:
    // Creates the missing levels above the key too, and opens the key if it is already there. When
    // the call fails m_key stays null.
    explicit ScratchKey(std::u16string path) : m_path(std::move(path)) {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, win32::Wide(m_path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    // Removes the last level of the path with its values; levels above it that the constructor had
    // to create remain.
    ~ScratchKey() {
        if (m_key) ::RegCloseKey(m_key);
        ::RegDeleteKeyW(HKEY_CURRENT_USER, win32::Wide(m_path));
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    // The bytes are stored exactly as given, with no terminator added, so a test can store any
    // type, well formed or not. Text comes from Utf16Bytes, which brings its own.
    void Set(const std::u16string& name, DWORD type, const std::string& bytes) {
        ::RegSetValueExW(m_key, win32::Wide(name), 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
    }
    // A value over 256 bytes gives ERROR_MORE_DATA and so false, the same answer as a missing one.
    // On success bytes has exactly the stored length.
    bool Get(const std::u16string& name, DWORD* type, std::string* bytes) const {
        BYTE data[256];
        DWORD size = sizeof data;
        if (::RegQueryValueExW(m_key, win32::Wide(name), nullptr, type, data, &size) != ERROR_SUCCESS) return false;
        bytes->assign(reinterpret_cast<char*>(data), size);
        return true;
    }

private:
    std::u16string m_path;
    HKEY m_key = nullptr;
};

std::string ReadAll(const std::u16string& path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return "<none>";
    std::string bytes(size_t(file.GetLength()), '\0');
    bytes.resize(file.Read(&bytes[0], bytes.size()));
    return bytes;
}

// Each file case in a folder of its own, its fixtures written and read back
// with the system's own calls.
void RunFileCase(const nilo::contract::FileCase& c) {
    // The rig's functions refer to dir and to the rig itself, so both have to live until c.run
    // returns; the folder is removed after that.
    TempFolder dir;
    nilo::contract::FileRig rig;
    rig.fail = [](const char* file, int line, const std::string& what) { wintest::Fail(file, line, what); };
    // Widens the name char by char, which is right for ASCII names. Each call also lists the path
    // for removal, so files that a case creates through it go with the folder.
    rig.path = [&](const char* name) { return dir.File(std::u16string(name, name + std::strlen(name))); };
    rig.write = [&](const char* name, const std::string& bytes) { dir.Write(rig.path(name), bytes); };
    rig.read = [&](const char* name) {
        win32::UniqueHandle h(::CreateFileW(win32::Wide(rig.path(name)), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so this test depends on
        // UniqueHandle giving null for it.
        if (!h.Get()) return std::string("<none>");
        std::string bytes(::GetFileSize(h.Get(), nullptr), '\0');
        DWORD got = 0;
        ::ReadFile(h.Get(), &bytes[0], DWORD(bytes.size()), &got, nullptr);
        bytes.resize(got);
        return bytes;
    };
    c.run(rig);
}

// The constructor of the object below runs during static initialisation, so the cases are
// registered before main. Each closure keeps its own copy of the case and does not depend on the
// loop's reference.
struct FileCaseRegistration {
    FileCaseRegistration() {
        for (const nilo::contract::FileCase& c : nilo::contract::FileCases())
            wintest::Registrar(c.name, [c] { RunFileCase(c); });
    }
} fileCaseRegistration;

// The registry's form of a string: the low byte of each unit first, then two zero bytes as
// terminator. "12" becomes 31 00 32 00 00 00, six bytes, and the sizes the tests expect count the
// terminator.
std::string Utf16Bytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) bytes.push_back(char(c & 0xFF)), bytes.push_back(char(c >> 8));
    return bytes + std::string(2, '\0');
}
// Lowest byte first, as REG_DWORD is stored: 7 becomes 07 00 00 00.
std::string DwordBytes(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

}  // namespace

TEST(RegistryKeysOpenReadAndWrite) {
    // The first Open has to come before ScratchKey creates the key: its error 2, file not found,
    // shows that opening leaves the registry as it was.
    const std::u16string path = u"Software\\NiloVOD-Test\\Keys";
    nilo::CRegKey key;
    CHECK_EQ(key.Open(nilo::HKEY::CURRENT_USER, path, KEY_READ), nilo::LONG(2));  // opening never creates
    ScratchKey scratch(path);
    REQUIRE(key.Open(nilo::HKEY::CURRENT_USER, path, KEY_ALL_ACCESS) == 0);

    const std::string text = Utf16Bytes(u"SEAT-07");
    CHECK_EQ(key.SetValue(u"PCName", REG_SZ, reinterpret_cast<const nilo::BYTE*>(text.data()), nilo::DWORD(text.size())), nilo::LONG(0));
    nilo::DWORD type = 0, size = 0;
    CHECK_EQ(key.QueryValue(u"PCName", &type, nullptr, &size), nilo::LONG(0));  // size only
    CHECK_EQ(type, nilo::DWORD(REG_SZ));
    CHECK_EQ(size, nilo::DWORD(text.size()));
    // "SEAT-07" takes 7 * 2 + 2 = 16 bytes, so four are too few. The refused call must still put
    // 16 into size, because the next buffer is made from it.
    nilo::BYTE small[4];
    size = sizeof small;
    CHECK_EQ(key.QueryValue(u"PCName", &type, small, &size), nilo::LONG(234));  // ERROR_MORE_DATA
    CHECK_EQ(size, nilo::DWORD(text.size()));
    std::vector<nilo::BYTE> data(size);
    // The type may be left out with a null pointer; the bytes must come back unchanged, terminator
    // included.
    CHECK_EQ(key.QueryValue(u"PCName", nullptr, data.data(), &size), nilo::LONG(0));
    CHECK(std::string(data.begin(), data.end()) == text);
    CHECK_EQ(key.QueryValue(u"missing", &type, nullptr, &size), nilo::LONG(2));
}

// The seat identity from the registry: each stored type as the portal gets it.
TEST(RegistryIdentityReadsEveryValueType) {
    // This is the very key GetStringFromRegistry reads, not one under a test name, so PCName and
    // PCNo there are overwritten and the key is deleted when the test ends.
    ScratchKey client(u"SOFTWARE\\Orvane\\Client");
    struct Case {
        DWORD type;
        std::string bytes;
        std::u16string expected;
    };
    // Only the first string of a REG_MULTI_SZ counts. A REG_DWORD is read as signed, so 0xFFFFFFFF
    // is -1. Of the binary value the first four bytes are taken, lowest first: 2A 00 00 00 is 42
    // and the 55 after them is ignored. The last row stores 999 * 2 + 2 = 2000 bytes.
    const Case cases[] = {
        {REG_SZ, Utf16Bytes(u"12"), u"12"},
        {REG_EXPAND_SZ, Utf16Bytes(u"%SEAT%"), u"%SEAT%"},  // not expanded
        {REG_MULTI_SZ, Utf16Bytes(u"first") + std::string(2, '\0'), u"first"},
        {REG_DWORD, DwordBytes(7), u"7"},
        {REG_DWORD, DwordBytes(0xFFFFFFFF), u"-1"},
        {REG_BINARY, std::string("\x2A\0\0\0\x55", 5), u"42"},
        {REG_SZ, Utf16Bytes(std::u16string(999, u'x')), std::u16string(999, u'x')},  // larger than 1024 bytes
    };
    client.Set(u"PCName", REG_SZ, Utf16Bytes(u"SEAT-A"));
    for (const Case& c : cases) {
        client.Set(u"PCNo", c.type, c.bytes);
        std::u16string name, number;
        // The size returned is that of PCNo's stored bytes, not of the text made from them: 4 for
        // a REG_DWORD that reads as "7", 5 for the binary row.
        const nilo::DWORD size = nilo::GetStringFromRegistry(name, number);
        if (name != u"SEAT-A" || number != c.expected || size != c.bytes.size())
            wintest::Fail(__FILE__, __LINE__, "PCNo of type " + std::to_string(c.type) + " read as " + wintest::Narrow(number.substr(0, 20)));
    }
}

// The key missing: the third line is the open's own error, not what the log's
// successful file calls left behind.
TEST(RegistryLinesLogTheKeyOpensError) {
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Orvane\\Client");
    // The log lies in the program's own folder. It is deleted before the call so that no lines of
    // an earlier run are read, and again afterwards.
    const std::u16string log = nilo::GetModuleFolder() + u"VOD.log";
    ::DeleteFileW(win32::Wide(log));
    // Logging is switched on just around the one call, which keeps lines from other tests out of
    // the file.
    nilo::g_bEnableLog = 1;
    std::u16string name, number;
    CHECK_EQ(nilo::GetStringFromRegistry(name, number), nilo::DWORD(0));
    nilo::g_bEnableLog = 0;

    std::string text;
    {
        // The inner block closes the file before it is deleted below; while this handle is open
        // the delete could be refused.
        CFile file;
        REQUIRE(file.Open(log, CFile::modeRead));
        text.resize(size_t(file.GetLength()));
        text.resize(file.Read(&text[0], text.size()));
    }
    ::DeleteFileW(win32::Wide(log));
    std::vector<std::string> lines;  // the texts after "MM/DD hh:mm:ss "
    // The time stamp is 5 + 1 + 8 + 1 = 15 characters, hence at + 15 for the text and end - at -
    // 15 for its length. A last piece without its line end is left out.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at + 15, end - at - 15));
    // The range below starts three lines before the end, which would be invalid with fewer lines.
    REQUIRE(lines.size() >= 3);
    const std::vector<std::string> last(lines.end() - 3, lines.end());
    // The error is compared as its own line, so a last error overwritten by the log's file calls
    // between the lines would show here as another number.
    const std::vector<std::string> expected = {"[GetStringFromRegistry] CAN'T FIND SUB KEY ", "SOFTWARE\\Orvane\\Client",
                                               "2"};  // ERROR_FILE_NOT_FOUND
    if (last != expected) wintest::Fail(__FILE__, __LINE__, "the lines end in \"" + last[2] + "\"");
}

TEST(BrowserEmulationValueIsWrittenForTheExecutable) {
    const std::u16string path = u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
    ::RegDeleteKeyW(HKEY_CURRENT_USER, win32::Wide(path));
    // Without the key nothing is written: the kiosk never creates it.
    nilo::ApplyBrowserEmulation(u"Nilo-VOD.exe", u"11.0.9600.19");
    // Opened with the system's own call, which creates nothing, so the check itself cannot bring
    // the key into being.
    HKEY probe = nullptr;
    CHECK(::RegOpenKeyExW(HKEY_CURRENT_USER, win32::Wide(path), 0, KEY_READ, &probe) == ERROR_FILE_NOT_FOUND);

    // From here the key exists, and the same call must now write its value.
    ScratchKey key(path);
    struct Case {
        std::u16string version;
        uint32_t expected;
    };
    // The number before the first dot times 1000: "11.0.9600.19" gives 11000 and "8.0" gives 8000.
    // Without a dot there is no such number to take, so "11" falls back to 7000 just as an empty
    // version does.
    const Case cases[] = {{u"11.0.9600.19", 11000}, {u"8.0", 8000}, {u"", 7000}, {u"11", 7000}};
    for (const Case& c : cases) {
        nilo::ApplyBrowserEmulation(u"Nilo-VOD.exe", c.version);
        DWORD type = 0;
        std::string bytes;
        // Each round overwrites the value of the one before; the bytes are compared raw, so 11000
        // must be stored as F8 2A 00 00.
        CHECK(key.Get(u"Nilo-VOD.exe", &type, &bytes));
        CHECK_EQ(type, DWORD(REG_DWORD));
        CHECK(bytes == DwordBytes(c.expected));
    }
}

TEST(AdapterListFollowsTheSizeProtocol) {
    // With no buffer and a size of 0 the call must fail with ERROR_BUFFER_OVERFLOW and put the
    // bytes it needs into size.
    nilo::ULONG size = 0;
    const nilo::ULONG first = nilo::GetAdaptersInfo(nullptr, &size);
    REQUIRE(first == nilo::ULONG(ERROR_BUFFER_OVERFLOW));  // Wine reports the machine's real adapters
    CHECK(size >= sizeof(nilo::IP_ADAPTER_INFO));
    // The division rounds down, so one more record covers a remainder. The second call still
    // passes the size that the first one reported.
    std::vector<nilo::IP_ADAPTER_INFO> buffer(size / sizeof(nilo::IP_ADAPTER_INFO) + 1);
    REQUIRE(nilo::GetAdaptersInfo(buffer.data(), &size) == 0);

    // The records are linked by pointers, and each must lie inside the caller's buffer: a pointer
    // into the system's own list would be caught by the range check in the loop.
    const char* begin = reinterpret_cast<const char*>(buffer.data());
    const char* end = begin + buffer.size() * sizeof(nilo::IP_ADAPTER_INFO);
    int records = 0;
    std::u16string expectedMac, expectedIp;
    for (const nilo::IP_ADAPTER_INFO* a = buffer.data(); a; a = a->Next) {
        ++records;
        CHECK(reinterpret_cast<const char*>(a) >= begin && reinterpret_cast<const char*>(a) < end);
        CHECK(a->AddressLength <= 8);
        const char* ip = a->IpAddressList.IpAddress;
        // The address must end within its 16 bytes, or the string calls below would run past the
        // field.
        CHECK(strnlen(ip, 16) < 16);
        char mac[13];
        std::snprintf(mac, sizeof mac, "%02x%02x%02x%02x%02x%02x", a->Address[0], a->Address[1], a->Address[2],
                      a->Address[3], a->Address[4], a->Address[5]);
        // The expected choice is the first adapter with both a hardware address and an IP address
        // that are not all zero; once expectedMac is filled, later adapters are passed over.
        if (expectedMac.empty() && std::strcmp(mac, "000000000000") != 0 && std::strcmp(ip, "0.0.0.0") != 0)
            expectedMac.assign(mac, mac + 12), expectedIp.assign(ip, ip + std::strlen(ip));
    }
    CHECK(records >= 1);
    std::printf("    %d adapter(s); chosen %s %s\n", records, wintest::Narrow(expectedMac).c_str(),
                wintest::Narrow(expectedIp).c_str());

    // One record's room first, as the kiosk asks: a longer list is read again.
    std::u16string ip = u"unset", mac = u"unset";
    // 1 when an adapter qualified and 0 when none did. In the second case the two strings are not
    // checked.
    CHECK_EQ(nilo::GetHostIdentity(&ip, &mac), expectedMac.empty() ? 0 : 1);
    if (!expectedMac.empty()) {
        CHECK(mac == expectedMac);
        CHECK(ip == expectedIp);
    }
}

TEST(ExclusiveOpenRefusesEveryOtherOpener) {
    TempFolder dir;
    const std::u16string log = dir.File(u"VOD.log");
    CFile holder;
    // While holder is open, other openers must be refused whatever they ask for: a second writer,
    // a reader that shares everything, and a plain system call that knows nothing of CFile.
    REQUIRE(holder.Open(log, CFile::modeWrite | CFile::modeCreate | CFile::shareExclusive | CFile::typeBinary));
    CHECK_EQ(holder.Write("line\r\n", 6), size_t(6));

    CFile second;
    nilo::LONG error = 0;
    CHECK(!second.Open(log, CFile::modeWrite | CFile::shareExclusive, &error));
    CHECK_EQ(error, nilo::LONG(ERROR_SHARING_VIOLATION));
    CHECK(!second.Open(log, CFile::modeRead | CFile::shareDenyNone, &error));
    CHECK_EQ(error, nilo::LONG(ERROR_SHARING_VIOLATION));
    win32::UniqueHandle raw(::CreateFileW(win32::Wide(log), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    CHECK(!raw);
    // Has to follow the failed open directly; another system call in between could replace the
    // last error.
    CHECK_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    holder.Close();
    // The same file opens once holder is closed, which shows that the refusals came from its share
    // mode. The length of 6 is the line written at the start.
    CHECK(second.Open(log, CFile::modeRead | CFile::shareExclusive, &error));
    CHECK_EQ(second.GetLength(), uint64_t(6));
}

TEST(FileOpenModesAndErrors) {
    TempFolder dir;
    const std::u16string path = dir.File(u"data.bin");
    dir.Write(path, "0123456789");
    struct Case {
        const char* what;
        std::u16string path;
        UINT flags;
        bool opens;
        nilo::LONG error;
        uint64_t length;
    };
    // The error counts only in rows that must fail, and the length only in rows that must open. A
    // missing file and a missing folder have to be told apart by their errors.
    const Case cases[] = {
        {"existing, read", path, CFile::modeRead, true, 0, 10},
        {"create keeps nothing", path, CFile::modeWrite | CFile::modeCreate, true, 0, 0},
        {"missing file", dir.File(u"none.bin"), CFile::modeRead, false, ERROR_FILE_NOT_FOUND, 0},
        {"missing folder", dir.File(u"no\\such\\file.txt"), CFile::modeRead, false, ERROR_PATH_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        // Puts ten bytes back first, so that a length of 0 can only come from modeCreate emptying
        // the file.
        if (c.what == std::string("create keeps nothing")) dir.Write(path, "0123456789");
        CFile f;
        nilo::LONG error = -1;
        const bool opened = f.Open(c.path, c.flags, &error);
        if (opened != c.opens || (!opened && error != c.error) || (opened && f.GetLength() != c.length))
            wintest::Fail(__FILE__, __LINE__, std::string(c.what) + ": error " + std::to_string(error));
    }
    // No truncation, then append at the end as the log does.
    CFile f;
    // The table's create row left this file empty, so the end is at 0 here and SetLength(3) makes
    // the file grow.
    REQUIRE(f.Open(path, CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate));
    CHECK_EQ(f.SeekToEnd(), f.GetLength());
    CHECK(f.SetLength(3));
    CHECK_EQ(f.GetLength(), uint64_t(3));
    CHECK(CFile::Exists(path));
    CHECK(!CFile::Exists(dir.File(u"none.txt")));
}

// The certification file is written by another program on the seat; while
// that program holds it open, the kiosk's open fails with a sharing violation
// and the new content is not taken.
TEST(CertificationFileHeldByAnotherProcess) {
    TempFolder dir;
    const std::u16string cert = dir.File(u"connect_certify.txt");
    dir.Write(cert, "T1,kim01,M,25");

    nilo::IdentitySource source;
    source.Configure(1, cert, u"");
    // The first read has to succeed, so that an identity is already held when the later read is
    // refused.
    CHECK(source.ReadCertifyFile());
    CHECK(source.Held().certify.id == u"kim01");
    // Written before the helper takes the file, so the new line is on disk all the while; a later
    // failure to see lee02 comes from the lock and not from missing content.
    dir.Write(cert, "T2,lee02,F,31");

    // The process id in the names keeps two runs at the same time from setting each other's
    // events.
    const std::u16string tag = TempFolder::Number(::GetCurrentProcessId());
    const std::u16string readyName = u"nilo-test-ready-" + tag, releaseName = u"nilo-test-release-" + tag;
    // Both events are manual-reset and start unset. They exist before the helper is started, so it
    // can find them by name however soon it gets there.
    win32::UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, win32::Wide(readyName)));
    win32::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, win32::Wide(releaseName)));
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The other process is this same executable, started with --hold. The two paths are quoted
    // because either may contain spaces; the event names have none.
    std::u16string command = u"\"" + win32::Utf16(self) + u"\" --hold \"" + cert + u"\" " + readyName + u" " + releaseName;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command line, so it is given the buffer of a string that
    // is not const.
    REQUIRE(::CreateProcessW(nullptr, const_cast<wchar_t*>(win32::Wide(command)), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &si, &pi));
    win32::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    // A limit only so that a broken helper cannot hang the run.
    REQUIRE(::WaitForSingleObject(ready.Get(), 30000) == WAIT_OBJECT_0);

    CFile file;
    nilo::LONG error = 0;
    // Asks for the file directly first, to pin down that it is the sharing violation that makes
    // ReadCertifyFile fail below.
    CHECK(!file.Open(cert, CFile::modeRead | CFile::shareExclusive | CFile::typeBinary, &error));
    CHECK_EQ(error, nilo::LONG(ERROR_SHARING_VIOLATION));
    CHECK(!source.ReadCertifyFile());
    // Says just that the new identity was not taken; what is held in the meantime is left open.
    CHECK(source.Held().certify.id != u"lee02");

    ::SetEvent(release.Get());
    ::WaitForSingleObject(process.Get(), 30000);
    // The helper has been told to let go and its exit waited for, so its handle is closed and the
    // line written earlier can be read at last, all four fields of it.
    CHECK(source.ReadCertifyFile());
    const auto& held = source.Held().certify;
    CHECK(held.lTime == u"T2" && held.id == u"lee02" && held.gender == u"F" && held.age == u"31");
}

TEST(CodePagesRoundTrip) {
    struct Case {
        nilo::UINT codePage;
        std::u16string text;
        std::string bytes;
    };
    // Code page 949 needs two bytes for each Korean character, so 5 characters make 7 bytes. In
    // 1252 each takes one byte, the euro sign being 80.
    const Case cases[] = {
        {949, u"\uD55C\uAE00 T1", "\xC7\xD1\xB1\xDB T1"},
        {1252, u"caf\u00E9 \u20AC", "caf\xE9 \x80"},
    };
    for (const Case& c : cases) {
        CHECK(nilo::ToAnsi(c.text, c.codePage) == c.bytes);
        CHECK(nilo::FromAnsi(c.bytes, c.codePage) == c.text);
        // CP_ACP and CP_THREAD_ACP follow SetACP in our own conversions.
        nilo::SetACP(c.codePage);
        CHECK_EQ(nilo::GetACP(), c.codePage);
        CHECK(nilo::ToAnsi(c.text, CP_ACP) == c.bytes);
        CHECK(nilo::FromAnsi(c.bytes, CP_THREAD_ACP) == c.text);
        // The size protocol: a length query, then a buffer too small.
        const int needed = nilo::MultiByteToWideChar(CP_ACP, 0, c.bytes.c_str(), -1, nullptr, 0);
        CHECK_EQ(needed, int(c.text.size() + 1));
        char16_t tooSmall[2];
        // Two units cannot hold either text, so the result is 0 with the last error set, which
        // must be read before another call changes it.
        CHECK_EQ(nilo::MultiByteToWideChar(CP_ACP, 0, c.bytes.c_str(), -1, tooSmall, 2), 0);
        CHECK_EQ(::GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    }
    // Gives the system's code page back, so the tests that run after this one do not convert with
    // 1252.
    nilo::SetACP(CP_THREAD_ACP);
    CHECK_EQ(nilo::GetACP(), nilo::UINT(::GetACP()));
}

TEST(OperatingSystemFacts) {
    nilo::OSVERSIONINFOW version;
    CHECK(nilo::GetVersionExW(&version));
    CHECK(version.dwMajorVersion >= 5);
    nilo::OSVERSIONINFOW wrongSize;
    // A structure of the wrong size must be refused, not filled in; version above passes with the
    // size it was constructed with.
    wrongSize.dwOSVersionInfoSize = 148;
    CHECK(!nilo::GetVersionExW(&wrongSize));
    nilo::GetNativeSystemInfoFn native = nilo::FindGetNativeSystemInfo();
    REQUIRE(native != nullptr);
    nilo::SYSTEM_INFO info;
    // A value put there beforehand, so the check below can tell that the call really wrote to the
    // structure.
    info.wProcessorArchitecture = 0xEEEE;
    native(&info);
    CHECK(info.wProcessorArchitecture != 0xEEEE);
    // A 64-bit build can run only on 64-bit Windows, so the pointer size settles it; a 32-bit
    // build has to go by the native architecture.
    CHECK_EQ(nilo::IsWindows64Bit(), sizeof(void*) == 8 || info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64);

    const std::u16string module = nilo::GetModuleFileName(1024);
    CHECK(module.size() > 4 && module.compare(module.size() - 4, 4, u".exe") == 0);
    // The limit counts the terminator, so 4 leaves room for three characters of the path.
    CHECK_EQ(nilo::GetModuleFileName(4).size(), size_t(3));
    CHECK(!nilo::FormatSystemMessage(ERROR_FILE_NOT_FOUND, 0x0800).empty());
    CHECK(!nilo::FormatSystemMessage(0x80020006, 0x0800).empty());  // DISP_E_UNKNOWNNAME
}

// Windows time is counted in 100 ns from 1601: the seat's start time in the
// metrics is today's, and time goes forward.
TEST(SystemTimeAsFileTimeIsNow) {
    auto unixTime = [] {
        nilo::FILETIME ft{};
        nilo::GetSystemTimeAsFileTime(&ft);
        // The halves are joined into one count; the difference between 1601 and 1970 is taken off,
        // and 10000 intervals make a millisecond. One second is 10000000 intervals, so 1000 ms.
        const uint64_t intervals = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        return int64_t((intervals - 116444736000000000ull) / 10000ull);  // ms
    };
    const int64_t first = unixTime();
    const int64_t crt = int64_t(std::time(nullptr)) * 1000;
    // std::time gives whole seconds and can lag by almost one, so the two clocks are compared with
    // five seconds to spare.
    CHECK(first > crt - 5000 && first < crt + 5000);
    ::Sleep(50);
    const int64_t second = unixTime();
    CHECK(second > first);
    CHECK(second < first + 60000);
    const int64_t metrics = int64_t(nilo::UnixTime()) * 1000;
    // UnixTime counts whole seconds as well: taken at 10.9 s it gives 10000 ms, which is 900 below
    // first. The second allowed on the lower side covers that.
    CHECK(metrics >= first - 1000 && metrics <= second + 1000);
}

// The seat's metrics file, written by the program through the real calls:
// whole at every change, nothing left beside it.
TEST(MetricsFileIsReplacedWholeAtEveryChange) {
    TempFolder dir;
    const std::u16string file = dir.File(u"nilo-vod.prom");
    dir.File(u"nilo-vod.prom.writing");  // removed with the folder, should it stay
    nilo::MachineClock clock;
    nilo::SeatMetrics monitor(clock);
    monitor.Start(file, u"http://127.0.0.1:5560/authsvl?macaddr=x");
    monitor.Write();
    CHECK(ReadAll(file).find("nilo_vod_videos_played_total 0") != std::string::npos);
    const std::string start = "nilo_vod_start_time_seconds " + std::to_string(monitor.Figures().startTime);
    CHECK(ReadAll(file).find(start) != std::string::npos);
    // No Write follows: opening a video must itself bring the file up to date.
    monitor.VideoOpened();
    const std::string text = ReadAll(file);
    CHECK(text.find("nilo_vod_videos_played_total 1") != std::string::npos);
    // The label carries the address without its query, so the macaddr given to Start does not
    // appear in it.
    CHECK(text.find("server=\"http://127.0.0.1:5560/authsvl\"") != std::string::npos);
    CHECK(text.size() > 200 && text.back() == '\n');
    CHECK(!CFile::Exists(file + u".writing"));

    // A reader that holds the file without letting it be deleted, as some
    // collectors read: the rename waits for the next change.
    win32::UniqueHandle reader(::CreateFileW(win32::Wide(file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    REQUIRE(reader);
    monitor.VideoOpened();
    // The count is 2 by now, so a file that still says 1 was not replaced. Either outcome is
    // accepted and only printed, but the temporary file must be gone both ways.
    const bool heldBack = ReadAll(file).find("nilo_vod_videos_played_total 1") != std::string::npos;
    std::printf("    a file held open by a reader is %s\n", heldBack ? "kept until the next change" : "replaced all the same");
    CHECK(!CFile::Exists(file + u".writing"));
    reader.Reset();
    monitor.VideoOpened();
    // 3 and not 2: the opening that happened while the reader held the file was counted, even if
    // it could not be written then.
    CHECK(ReadAll(file).find("nilo_vod_videos_played_total 3") != std::string::npos);
}

// Each VOD.log line goes to the Windows event log under "Nilo-VOD"; the
// source is registered where the program may (an administrator's session,
// or Wine). Reading the line back needs an event log that keeps it.
TEST(LogLinesGoToTheEventLogUnderTheKiosksSource) {
    // The process id and the tick count make the line unlike those of earlier runs, which the
    // event log may still hold.
    const std::u16string line = u"[Test] event log line " + TempFolder::Number(::GetCurrentProcessId()) + u"-" +
                                TempFolder::Number(::GetTickCount());
    nilo::WriteSystemLog(nilo::LogPriority::Warning, line);
    nilo::WriteSystemLog(nilo::LogPriority::Info, line + u" (2)");

    HKEY key = nullptr;
    const wchar_t* path = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Nilo-VOD";
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t file[MAX_PATH] = {};
        // Both sizes are in bytes, as the registry calls expect, so size is that of the whole
        // array and not its 260 characters.
        DWORD size = sizeof file, type = 0, types = 0, typesSize = sizeof types;
        CHECK(::RegQueryValueExW(key, L"EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(file), &size) == ERROR_SUCCESS);
        CHECK_EQ(type, DWORD(REG_EXPAND_SZ));
        CHECK(std::wstring(file) == L"%SystemRoot%\\System32\\EventCreate.exe");
        CHECK(::RegQueryValueExW(key, L"TypesSupported", nullptr, nullptr, reinterpret_cast<BYTE*>(&types), &typesSize) == ERROR_SUCCESS);
        CHECK_EQ(types, DWORD(EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE));
        ::RegCloseKey(key);
    } else {
        wintest::Fail(__FILE__, __LINE__, "the source was not registered");
    }

    // If the log cannot be opened, the loop does not run and the test ends in the skip at the
    // bottom.
    HANDLE log = ::OpenEventLogW(nullptr, L"Application");
    bool found = false;
    std::vector<BYTE> buffer(64 * 1024);
    DWORD read = 0, needed = 0;
    // Reads from the newest record back, up to 64 KB at a time, until the line is found or a read
    // fails, as it does at the end of the log.
    while (log && !found &&
           ::ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(), DWORD(buffer.size()), &read, &needed)) {
        // A record is looked at only if its fixed part fits into the bytes just read, not into the
        // whole buffer, which may hold leftovers.
        for (DWORD at = 0; at + sizeof(EVENTLOGRECORD) <= read && !found;) {
            const auto* record = reinterpret_cast<const EVENTLOGRECORD*>(buffer.data() + at);
            // The source name follows the fixed part directly, while the texts start at
            // StringOffset, counted from the start of the record.
            const auto* source = reinterpret_cast<const wchar_t*>(record + 1);
            const auto* text = reinterpret_cast<const wchar_t*>(buffer.data() + at + record->StringOffset);
            // The text must match in full: reading backwards meets the Info line first, and its "
            // (2)" keeps it from being taken for the Warning.
            if (std::wstring(source) == L"Nilo-VOD" && record->NumStrings == 1 && win32::Utf16(text) == line) {
                found = true;
                CHECK_EQ(record->EventType, WORD(EVENTLOG_WARNING_TYPE));
                // The low 16 bits are the event's code; the bits above them carry severity and
                // facility and are masked off.
                CHECK_EQ(record->EventID & 0xFFFF, DWORD(2));
            }
            // A record of length 0 would keep the loop in place for ever, so it ends this buffer
            // instead.
            at += record->Length ? record->Length : read;
        }
    }
    if (log) ::CloseEventLog(log);
    if (!found) wintest::Skip("Wine's event log keeps nothing to read back (ReportEventW succeeds and writes nowhere)");
}
