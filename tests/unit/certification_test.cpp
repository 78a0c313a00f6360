// The certification file and the registry identity.
#include "common/windows_bitness.h"
#include "identity/certification.h"
#include "identity/identity_source.h"
#include "kiosk_fixture.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace nilo::test {
namespace {

// The address without a query; the source appends the adapter's and the visitor's values to it.
constexpr char16_t kServer[] = u"http://portal/authsvl";

// The identity source of certify_type 1, the file in the test folder; of
// certify_type 2 for the registry's tests.
class CertificationTest : public KioskTest {
protected:
    void SetUp() override {
        KioskTest::SetUp();
        source.Configure(1, WindowsPath(CertifyFile()), kServer);
    }
    // The four fields in the order of the record, so that one comparison also shows that none of
    // them was taken over alone.
    std::vector<std::u16string> Held() const {
        const CertifyFields& f = source.Held().certify;
        return {f.lTime, f.id, f.gender, f.age};
    }
    IdentitySource source;
};

using Fields = std::vector<std::u16string>;

// The text before each of the first three commas fills time, id and gender in turn, and whatever
// follows the last comma used becomes the age. So "T" is all age, "A,B" gives time A and age B,
// and "A,B,C,D,E" leaves "D,E" as the age. One line break at the end is dropped, not two. A zero
// byte ends the record: the 14-byte case is read as "T1,kim01", so kim01 lands in the age.
TEST_F(CertificationTest, RecordIsCutAtTheFirstThreeCommas) {
    struct Case {
        std::string text;
        Fields fields;
    } cases[] = {
        {"T1,kim01,M,25", {u"T1", u"kim01", u"M", u"25"}},
        {"T", {u"", u"", u"", u"T"}},
        {"A,B", {u"A", u"", u"", u"B"}},
        {"A,B,C", {u"A", u"B", u"", u"C"}},
        {"A,B,C,D,E", {u"A", u"B", u"C", u"D,E"}},
        {"A,,C,D", {u"A", u"", u"C", u"D"}},
        {",,,", {u"", u"", u"", u""}},
        {" T1 ,\"kim\", M ,25 ", {u" T1 ", u"\"kim\"", u" M ", u"25 "}},
        // A line break that ends the record is not part of the age.
        {"T1,kim01,M,25\r\n", {u"T1", u"kim01", u"M", u"25"}},
        {"T1,kim01,M,25\n", {u"T1", u"kim01", u"M", u"25"}},
        {"T1,kim\r\n01,M,25\r\n\r\n", {u"T1", u"kim\r\n01", u"M", u"25\r\n"}},
        {std::string("T1,kim01\0,M,25", 14), {u"T1", u"", u"", u"kim01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A read takes the record over only when its id differs from the one held. Several cases
        // have an empty id, so without this reset "A,B" after "T" would count as no change and
        // keep the old fields.
        source.Held().certify.id = u"previous";
        WriteBytes(CertifyFile(), c.text);
        EXPECT_TRUE(source.ReadCertifyFile());
        EXPECT_EQ(U8(source.Held().certify.lTime), U8(c.fields[0]));
        EXPECT_EQ(U8(source.Held().certify.id), U8(c.fields[1]));
        EXPECT_EQ(U8(source.Held().certify.gender), U8(c.fields[2]));
        EXPECT_EQ(U8(source.Held().certify.age), U8(c.fields[3]));
    }
}

// The first read finds no id held and takes the record. After that the id decides alone: T9 with
// another gender and age leaves all four fields as they were, while lee02 replaces them together.
TEST_F(CertificationTest, SameIdIsNoChange) {
    WriteBytes(CertifyFile(), "T1,kim01,M,25");
    EXPECT_TRUE(source.ReadCertifyFile());
    EXPECT_FALSE(source.ReadCertifyFile());
    // Only the id counts: a new time stamp alone is not taken over.
    WriteBytes(CertifyFile(), "T9,kim01,F,30");
    EXPECT_FALSE(source.ReadCertifyFile());
    EXPECT_EQ(Held(), (Fields{u"T1", u"kim01", u"M", u"25"}));
    WriteBytes(CertifyFile(), "T2,lee02,F,31");
    EXPECT_TRUE(source.ReadCertifyFile());
    EXPECT_EQ(Held(), (Fields{u"T2", u"lee02", u"F", u"31"}));
}

// One look at the source tells what changed and, when the portal must open
// again, where: the address of the identity just read, on the adapter as it
// is now.
TEST_F(CertificationTest, RecertifyGivesTheAddressToOpenOnlyWhenThePortalOpensAgain) {
    // The macaddr and ipaddr in the expected addresses come from this adapter.
    headless::SetAdapterLists({{SeatAdapter()}});
    using Change = IdentitySource::Change;
    const std::string seat = "http://portal/authsvl?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7";
    // The order of the cases matters, because one source runs through them and each look is
    // compared with what the last one left. The second finds kim01 already held and gives None.
    // The first missing file turns kim01 into an empty identity, a NewVisitor; the next one finds
    // the identity already empty and gives Again, which still carries an address.
    struct Case {
        const char* file;  // nullptr: no file
        Change change;
        std::string address;  // empty: none given
    } cases[] = {
        {"T1,kim01,M,25", Change::NewVisitor, seat + "&ltime=T1&id=kim01&gender=M&age=25&atype=1"},
        {"T1,kim01,M,25", Change::None, ""},
        {"T9,kim01,F,30", Change::None, ""},
        {nullptr, Change::NewVisitor, seat + "&ltime=&id=&gender=&age=&atype=1"},
        {nullptr, Change::Again, seat + "&ltime=&id=&gender=&age=&atype=1"},
        {"T2,lee02,F,31", Change::NewVisitor, seat + "&ltime=T2&id=lee02&gender=F&age=31&atype=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // The file of the case before would otherwise still be there and be read again.
        if (c.file) WriteBytes(CertifyFile(), c.file);
        else fs::remove(CertifyFile());
        const IdentitySource::Recertified look = source.Recertify();
        EXPECT_EQ(look.change, c.change);
        // A look without an address compares as empty text, which is what the None cases expect.
        EXPECT_EQ(look.address ? U8(look.address->portal) : "", c.address);
        if (look.address) {
            EXPECT_EQ(U8(look.address->mac), "001A2B3C4D5E");
            EXPECT_EQ(U8(look.address->ip), "10.0.0.7");
        }
    }
}

// A missing file reports true at each read, even when the fields are already empty. A file that
// exists is judged by its id instead: "T3,,M,40" has an empty id like the one held, so it reports
// false and its time, gender and age are not taken.
TEST_F(CertificationTest, MissingFileEmptiesTheFieldsAtEveryRead) {
    WriteBytes(CertifyFile(), "T1,kim01,M,25");
    source.ReadCertifyFile();
    fs::remove(CertifyFile());
    EXPECT_TRUE(source.ReadCertifyFile());
    EXPECT_EQ(Held(), (Fields{u"", u"", u"", u""}));
    EXPECT_TRUE(source.ReadCertifyFile());
    // Back with an empty id: equal to the empty id held, so no change.
    WriteBytes(CertifyFile(), "T3,,M,40");
    EXPECT_FALSE(source.ReadCertifyFile());
    EXPECT_EQ(Held(), (Fields{u"", u"", u"", u""}));
    WriteBytes(CertifyFile(), "T4,park,M,40");
    EXPECT_TRUE(source.ReadCertifyFile());
}

TEST_F(CertificationTest, UnopenablePathsCountAsMissing) {
    // An empty path, a folder and a file below a folder that does not exist: three ways for the
    // open to fail.
    for (std::u16string path : {std::u16string(), WindowsPath(TestFolder()), WindowsPath(File("no/such/folder.txt"))}) {
        SCOPED_TRACE(U8(path));
        source.Configure(1, path, kServer);
        // A held id makes the emptying visible; with empty fields from the start the check below
        // would prove nothing.
        source.Held().certify.id = u"x";
        EXPECT_TRUE(source.ReadCertifyFile());
        EXPECT_EQ(source.Held().certify.id, u"");
    }
}

// A file that exists but cannot be shared is told apart from a missing one. Missing would report
// true and empty the fields, which would end the visitor's identity while the file is merely being
// written.
TEST_F(CertificationTest, FileHeldOpenByItsWriterIsNoChange) {
    WriteBytes(CertifyFile(), "T1,kim01,M,25");
    source.ReadCertifyFile();
    // Has to stay open during the read below, since the exclusive share lasts only as long as the
    // file is held.
    CFile writer;
    ASSERT_TRUE(writer.Open(WindowsPath(CertifyFile()), CFile::modeReadWrite | CFile::shareExclusive));
    EXPECT_FALSE(source.ReadCertifyFile());
    EXPECT_EQ(Held(), (Fields{u"T1", u"kim01", u"M", u"25"}));
}

TEST_F(CertificationTest, OnlyTheFirst256BytesAreRead) {
    // The file is 11 + 300 = 311 bytes long. The 256 read leave 245 sevens for the age, which are
    // then cut to the field's 49.
    WriteBytes(CertifyFile(), "T1,kim01,M," + std::string(300, '7'));
    EXPECT_TRUE(source.ReadCertifyFile());
    EXPECT_EQ(source.Held().certify.id, u"kim01");
    // 256 bytes read, of which 11 before the age; the age field holds 49.
    EXPECT_EQ(source.Held().certify.age, std::u16string(49, u'7'));
}

// The cut is made field by field after the record is split, so the 60 characters of the time do
// not push the id out of place. The record is 60 + 1 + 80 + 5 = 146 bytes, well within the 256
// that are read.
TEST_F(CertificationTest, LongFieldsAreCutTo49Characters) {
    WriteBytes(CertifyFile(), std::string(60, 'a') + "," + std::string(80, 'b') + ",M,25");
    EXPECT_TRUE(source.ReadCertifyFile());
    EXPECT_EQ(source.Held().certify.lTime, std::u16string(49, u'a'));
    EXPECT_EQ(source.Held().certify.id, std::u16string(49, u'b'));
}

TEST_F(CertificationTest, TextIsConvertedFromTheAnsiCodePage) {
    // Set before the read, because the bytes are converted as they are read. In this code page
    // each of the Korean characters takes two bytes.
    SetACP(949);
    WriteBytes(CertifyFile(), "T1,\xB1\xE8\xC3\xB6\xBC\xF6,\xB3\xB2,25");  // 김철수, 남
    EXPECT_TRUE(source.ReadCertifyFile());
    EXPECT_EQ(U8(source.Held().certify.id), "김철수");
    EXPECT_EQ(U8(source.Held().certify.gender), "남");
}

TEST_F(CertificationTest, BinaryContentIsReadSafely) {
    std::string bytes;
    // Starts at 1 because a zero byte would end the record at once. The 255 bytes fit into one
    // read and hold a single comma, byte 44, so the 43 bytes before it go to the time, the id
    // stays empty and the rest goes to the age.
    for (int i = 1; i < 256; ++i) bytes.push_back(char(i));
    WriteBytes(CertifyFile(), bytes);
    SetACP(949);
    // The record's id is empty, so a held id that is not empty is needed for the read to count as
    // a change.
    source.Held().certify.id = u"x";
    EXPECT_TRUE(source.ReadCertifyFile());
    EXPECT_LE(source.Held().certify.age.size(), 49u);
}

// ---- registry ---------------------------------------------------------------

const std::u16string kClient = u"SOFTWARE\\Orvane\\Client";

// The bytes of a registry text, low byte first. "12" becomes 31 00 32 00 and, when terminated, 00
// 00: six bytes, the size the tests expect back.
std::basic_string<BYTE> Utf16Bytes(const std::u16string& text, bool terminated = true) {
    std::basic_string<BYTE> bytes;
    for (char16_t c : text) bytes.push_back(BYTE(c)), bytes.push_back(BYTE(c >> 8));
    if (terminated) bytes.append(2, 0);
    return bytes;
}

class RegistryIdentityTest : public KioskTest {
protected:
    // The log is switched on because LogLinesOfEachPath reads the lines back. That test sets its
    // own system version for each case; the others keep this one unless they set another.
    void SetUp() override {
        KioskTest::SetUp();
        g_bEnableLog = 1;
        headless::SetOsVersion(5, 1);  // a 32-bit system: no 64-bit flag
    }
};

// The result is the size in bytes of the PCNo data, not a status: 6 for "12" with its terminator,
// 2 for "9" without, 4 for a DWORD. Numbers are read low byte first from at most four bytes and
// written as signed, so 1, 1, 0, 0, 9 gives 257 and four FF bytes give -1. Empty binary data reads
// as "0", empty text as "".
TEST_F(RegistryIdentityTest, ValueTypesBecomeText) {
    struct Case {
        const char* name;
        DWORD nameType;
        std::basic_string<BYTE> nameData;
        DWORD noType;
        std::basic_string<BYTE> noData;
        std::u16string pcName, pcNo;
        DWORD result;
    } cases[] = {
        {"text and DWORD 7", REG_SZ, Utf16Bytes(u"SEAT-A"), REG_DWORD, {7, 0, 0, 0}, u"SEAT-A", u"7", 4},
        {"DWORD of all FF", REG_SZ, Utf16Bytes(u"S"), REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, u"S", u"-1", 4},
        {"text number", REG_SZ, Utf16Bytes(u"열람석"), REG_SZ, Utf16Bytes(u"12"), u"열람석", u"12", 6},
        {"expandable text is not expanded", REG_EXPAND_SZ, Utf16Bytes(u"%HOST%"), REG_SZ, Utf16Bytes(u"1"), u"%HOST%", u"1", 4},
        {"first of a multi-string", REG_MULTI_SZ, Utf16Bytes(u"one") + Utf16Bytes(u"two") + BYTE(0) + BYTE(0), REG_SZ,
         Utf16Bytes(u"3"), u"one", u"3", 4},
        {"text without terminator", REG_SZ, Utf16Bytes(u"ABC", false), REG_SZ, Utf16Bytes(u"9", false), u"ABC", u"9", 2},
        {"binary is a number", REG_BINARY, {1, 1, 0, 0, 9}, REG_BINARY, {2}, u"257", u"2", 1},
        {"empty binary", REG_BINARY, {}, REG_SZ, {}, u"0", u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        headless::SetRegistryValue(HKEY_CURRENT_USER, kClient, u"PCName", c.nameType, c.nameData);
        headless::SetRegistryValue(HKEY_CURRENT_USER, kClient, u"PCNo", c.noType, c.noData);
        std::u16string pcName, pcNo;
        EXPECT_EQ(GetStringFromRegistry(pcName, pcNo), c.result);
        EXPECT_EQ(U8(pcName), U8(c.pcName));
        EXPECT_EQ(U8(pcNo), U8(c.pcNo));
    }
}

// 999 characters and the terminator make 1000 units, or 2000 bytes. PCNo is read whole at that
// size, whereas a PCName over 1024 bytes fails in the next test.
TEST_F(RegistryIdentityTest, LongNumberValueGrowsTheBuffer) {
    const std::u16string longText(999, u'n');  // 2000 bytes with the terminator
    headless::SetRegistryString(HKEY_CURRENT_USER, kClient, u"PCName", u"S");
    headless::SetRegistryString(HKEY_CURRENT_USER, kClient, u"PCNo", longText);
    std::u16string pcName, pcNo;
    EXPECT_EQ(GetStringFromRegistry(pcName, pcNo), 2000u);
    EXPECT_EQ(pcNo, longText);
}

// The key, PCName and PCNo are read in that order, and the first failure ends the read with 0.
// What was read before it has already been handed out: with no PCNo the name is SEAT-A although
// the result is 0. A PCName that is too long leaves both values old, even though PCNo exists.
TEST_F(RegistryIdentityTest, FailuresLeaveWhatWasNotRead) {
    struct Case {
        const char* name;
        bool key, pcName, pcNo;
        bool longName;
        std::u16string pcNameAfter, pcNoAfter;
    } cases[] = {
        {"no key", false, false, false, false, u"old", u"old"},
        {"no PCName", true, false, true, false, u"old", u"old"},
        {"PCName over 1024 bytes", true, true, true, true, u"old", u"old"},
        {"no PCNo", true, true, false, false, u"SEAT-A", u"old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the PCNo written by an earlier case would still be there in the last one.
        ResetSeat();
        if (c.key) headless::CreateRegistryKey(HKEY_CURRENT_USER, kClient);
        // 600 characters and the terminator take 1202 bytes, past the 1024 allowed for the name.
        if (c.pcName)
            headless::SetRegistryString(HKEY_CURRENT_USER, kClient, u"PCName",
                                        c.longName ? std::u16string(600, u'x') : u"SEAT-A");
        if (c.pcNo) headless::SetRegistryDword(HKEY_CURRENT_USER, kClient, u"PCNo", 7);
        std::u16string pcName = u"old", pcNo = u"old";
        EXPECT_EQ(GetStringFromRegistry(pcName, pcNo), 0u);
        EXPECT_EQ(U8(pcName), U8(c.pcNameAfter));
        EXPECT_EQ(U8(pcNo), U8(c.pcNoAfter));
    }
}

// GetStringFromRegistry leaves a value it cannot read as it was, so the source has to empty both
// first; otherwise a missing PCNo would pair the new name with the old number. The name is still
// taken over although the result is 0.
TEST_F(RegistryIdentityTest, ReadRegistryIdentityEmptiesBothFirst) {
    IdentitySource source;
    source.Configure(2, u"", kServer);
    source.Held().pcName = u"old";
    source.Held().pcNo = u"old";
    headless::SetRegistryString(HKEY_CURRENT_USER, kClient, u"PCName", u"SEAT-A");
    EXPECT_EQ(source.ReadRegistry(), 0u);
    EXPECT_EQ(source.Held().pcName, u"SEAT-A");
    EXPECT_EQ(source.Held().pcNo, u"");
}

TEST_F(RegistryIdentityTest, LogLinesOfEachPath) {
    struct Case {
        const char* name;
        DWORD major, minor;
        WORD arch;
        bool key;
        std::vector<std::string> lines;
        REGSAM sam;
    } cases[] = {
        {"64-bit Windows 7", 6, 1, PROCESSOR_ARCHITECTURE_AMD64, true,
         {"[Is64bitSystem()] OS Version = major(6).minor(1)",
          "[Is64bitSystem()] PROCESSOR_ARCHITECTURE_IA64 == si.wProcessorArchitecture", "[Is64bitSystem()] ret = 1",
          "[LICENSE] USE 64Bit Flag "},
         0x101},
        {"Itanium Server 2003", 5, 2, PROCESSOR_ARCHITECTURE_IA64, true,
         {"[Is64bitSystem()] OS Version = major(5).minor(2)",
          "[Is64bitSystem()] PROCESSOR_ARCHITECTURE_IA64 == si.wProcessorArchitecture", "[Is64bitSystem()] ret = 1",
          "[LICENSE] USE 64Bit Flag "},
         0x101},
        {"32-bit Windows XP", 5, 1, PROCESSOR_ARCHITECTURE_AMD64, true,
         {"[Is64bitSystem()] OS Version = major(5).minor(1)", "[Is64bitSystem()] ret = 0"}, 0x1},
        {"32-bit Windows 10", 10, 0, PROCESSOR_ARCHITECTURE_INTEL, true,
         {"[Is64bitSystem()] OS Version = major(10).minor(0)", "[Is64bitSystem()] ret = 0"}, 0x1},
        {"missing key", 5, 1, PROCESSOR_ARCHITECTURE_INTEL, false,
         {"[Is64bitSystem()] OS Version = major(5).minor(1)", "[Is64bitSystem()] ret = 0",
          "[GetStringFromRegistry] CAN'T FIND SUB KEY ", "SOFTWARE\\Orvane\\Client", "2"},
         0x1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSeat();
        // The log is compared as a whole, so the lines of the case before have to go first.
        fs::remove(File("VOD.log"));
        headless::SetOsVersion(c.major, c.minor);
        headless::SetProcessorArchitecture(c.arch);
        if (c.key) {
            headless::SetRegistryString(HKEY_CURRENT_USER, kClient, u"PCName", u"S");
            headless::SetRegistryDword(HKEY_CURRENT_USER, kClient, u"PCNo", 1);
        }
        std::u16string pcName, pcNo;
        GetStringFromRegistry(pcName, pcNo);
        EXPECT_EQ(LogTexts(Log()), c.lines);
        // The key is opened once, with no second try under another mask, even when it is missing.
        // The count holds for each case only because the opens recorded earlier are forgotten at
        // the reset. It is asserted since the next line indexes the list.
        ASSERT_EQ(headless::RegistryOpens().size(), 1u);
        EXPECT_EQ(headless::RegistryOpens()[0].sam, c.sam);
    }
}

// The same version and architecture give 1 in the 64-bit Windows 7 case, so the 0 here comes from
// the native entry being absent.
TEST_F(RegistryIdentityTest, WithoutTheNativeEntryTheOrdinarySystemInfoIsUsed) {
    headless::SetOsVersion(6, 1);
    headless::SetProcessorArchitecture(PROCESSOR_ARCHITECTURE_AMD64);
    headless::SetNativeSystemInfoAvailable(false);
    EXPECT_EQ(Is64bitSystem(), 0);
}

// The file read as a value, against the id the seat holds.
TEST_F(CertificationTest, ReadAsAChangeAgainstTheHeldId) {
    const std::u16string path = WindowsPath(CertifyFile());
    // The held id is passed in, so no source is needed. An empty optional means no change, while a
    // missing file is a change whose fields are all empty.
    EXPECT_EQ(ReadCertifyChange(path, u"kim01").has_value(), true) << "missing: every field empty";
    EXPECT_EQ(ReadCertifyChange(path, u"kim01")->id, u"");

    WriteBytes(CertifyFile(), "T1,kim01,M,25\r\n");
    const std::optional<CertifyFields> changed = ReadCertifyChange(path, u"lee02");
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ((Fields{changed->lTime, changed->id, changed->gender, changed->age}), (Fields{u"T1", u"kim01", u"M", u"25"}));
    EXPECT_FALSE(ReadCertifyChange(path, u"kim01").has_value()) << "the same id";

    CFile writer;
    ASSERT_TRUE(writer.Open(path, CFile::modeReadWrite | CFile::shareExclusive));
    // The id on disk is kim01, so a read that succeeded would have reported a change from lee02.
    // The empty result therefore comes from the file being held.
    EXPECT_FALSE(ReadCertifyChange(path, u"lee02").has_value()) << "held by its writer";
}

TEST(CertifyRecordValue, FieldsAreCutToThePortalsRoom) {
    // No fixture prepares this test, so it chooses the code page for the conversion itself.
    SetACP(CP_UTF8);
    // Splits a record with no file involved. The line feed at the end is dropped before the rest
    // becomes the age, and the 60 characters of the id are cut to 49.
    const CertifyFields fields = CertifyFieldsFromRecord("T1," + std::string(60, 'k') + ",F\n");
    EXPECT_EQ(fields.lTime, u"T1");
    EXPECT_EQ(fields.id, std::u16string(49, u'k'));
    EXPECT_EQ(fields.gender, u"");
    EXPECT_EQ(fields.age, u"F") << "two commas: the third field stays empty";
}

}  // namespace
}  // namespace nilo::test
