// GetPrivateProfileStringW over real INI files.
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/profile.h"
#include "tests/posix/temp_dir.h"

#include <gtest/gtest.h>

#include <random>

namespace nilo {
namespace {

using test::WriteBytes;

// Writes small INI files into a temporary folder and looks values up in them with
// GetPrivateProfileStringW. Nearly all lookups go through Get, which also checks on each call that
// the returned count, the terminator and the end of the buffer are right, so a case only has to
// compare the text. The encoding cases change the process's ANSI code page around their lookups
// and put it back before comparing. Other cases cover parsing rules, defaults, cut values and
// damaged files.
struct Result {
    DWORD count;
    std::u16string text;
};

Result Get(const std::u16string& file, const std::u16string& section, const std::u16string& key,
           const std::u16string& defaultText = u"(default)", DWORD capacity = 128) {
    std::u16string buffer(capacity + 1, u'#');  // one spare to see writes past the end
    const DWORD count = GetPrivateProfileStringW(section, key, defaultText, &buffer[0], capacity, file);
    // The count leaves out the terminator, so it is at most capacity - 1: 127 for 128. With
    // capacity 0 the bound becomes 1 and the count has to be 0.
    EXPECT_LE(count + 1, capacity ? capacity : 1);
    if (capacity > 0) {
        EXPECT_EQ(buffer[count], u'\0') << "not terminated";
    }
    EXPECT_EQ(buffer[capacity], u'#') << "written past the capacity";
    return {count, buffer.substr(0, count)};
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
    // Replaces the file if it exists and returns the path in the form that Get passes on.
    std::u16string Write(const std::string& name, const std::string& bytes) {
        WriteBytes(dir.Path(name), bytes);
        return dir.WinPath(name);
    }
    test::TempDir dir;
};

TEST_F(ProfileTest, LooksUpSectionsAndKeysAsWindowsDoes) {
    const std::u16string file = Write("config.ini",
                                      "; seat settings\n"
                                      "[Server]\n"
                                      "Host = vod.example.org\n"
                                      "port=8080\n"
                                      "Empty=\n"
                                      "Blank =   \n"
                                      "Quoted=\"  spaced  \"\n"
                                      "Single='x'\n"
                                      "Mismatched=\"abc'\n"
                                      "Lone=\"\n"
                                      "\tTabbed\t=\tvalue\t\n"
                                      "Path=C:\\Nilo;D:\\Backup\n"
                                      "Equals=a=b\n"
                                      ";Commented=yes\n"
                                      "  ; indented comment\n"
                                      "NoEqualsSign\n"
                                      "port=9090\n"
                                      "[ Other ]\n"
                                      "Host=other\n"
                                      "[server]\n"
                                      "Host=second section\n"
                                      "Extra=only here\n");
    struct Case {
        std::u16string section, key, expected;
    };
    // Blanks around names and values go, and the first '=' splits the line, so "Equals" yields
    // a=b. Quotes go only as a matching pair, which is why "Mismatched" and the single quote of
    // "Lone" stay whole. A semicolon starts a comment only at the head of a line; inside "Path" it
    // is part of the value.
    const Case cases[] = {
        {u"Server", u"Host", u"vod.example.org"},
        {u"SERVER", u"HOST", u"vod.example.org"},
        {u"server", u"Port", u"8080"},  // the first of two keys wins
        {u"Server", u"Empty", u""},
        {u"Server", u"Blank", u""},
        {u"Server", u"Quoted", u"  spaced  "},
        {u"Server", u"Single", u"x"},
        {u"Server", u"Mismatched", u"\"abc'"},
        {u"Server", u"Lone", u"\""},
        {u"Server", u"Tabbed", u"value"},
        {u"Server", u"Path", u"C:\\Nilo;D:\\Backup"},
        {u"Server", u"Equals", u"a=b"},
        {u"Server", u"Commented", u"(default)"},
        {u"Server", u";Commented", u"(default)"},
        {u"Server", u"NoEqualsSign", u"(default)"},
        {u"Other", u"host", u"other"},
        // Only the first section of a name counts.
        {u"Server", u"Extra", u"(default)"},
        {u"Missing", u"Host", u"(default)"},
        {u"Server", u"Missing", u"(default)"},
    };
    for (const Case& c : cases) {
        const Result r = Get(file, c.section, c.key);
        EXPECT_EQ(r.text, c.expected) << ToUtf8(c.section) << "/" << ToUtf8(c.key);
        // The count must be the full length, also for the values that are empty.
        EXPECT_EQ(r.count, c.expected.size());
    }
}

TEST_F(ProfileTest, MissingFileGivesTheDefaultLessTrailingBlanks) {
    SetLastError(0);
    EXPECT_EQ(Get(dir.WinPath("absent.ini"), u"S", u"K", u"fallback").text, u"fallback");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // Only the blanks at the end of the default are dropped; the two in front stay.
    EXPECT_EQ(Get(dir.WinPath("absent.ini"), u"S", u"K", u"  two  ").text, u"  two");
    EXPECT_EQ(Get(dir.WinPath("absent.ini"), u"S", u"K", u"").count, 0u);
    // A folder is no profile either.
    EXPECT_EQ(Get(dir.WinPath(""), u"S", u"K", u"fallback").text, u"fallback");
}

TEST_F(ProfileTest, ValueIsCutToCapacityLessOne) {
    const std::string longValue(200, 'v');
    const std::u16string file = Write("long.ini", "[S]\nK=" + longValue + "\n");
    // Of the 200 characters 127 fit, as the last place goes to the terminator.
    Result r = Get(file, u"S", u"K", u"", 128);
    EXPECT_EQ(r.count, 127u);
    EXPECT_EQ(r.text, std::u16string(127, u'v'));
    r = Get(file, u"S", u"K", u"", 1);
    EXPECT_EQ(r.count, 0u);
    // The default is cut the same way.
    r = Get(file, u"S", u"Missing", u"abcdef", 4);
    EXPECT_EQ(r.text, u"abc");

    // With capacity 0 not even a terminator may be stored, so the first character has to stay as
    // it was.
    char16_t untouched[2] = {u'#', u'#'};
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", untouched, 0, file), 0u);
    EXPECT_EQ(untouched[0], u'#');
}

TEST_F(ProfileTest, FileIsReadAfreshOnEveryCall) {
    const std::u16string file = Write("live.ini", "[S]\nK=one\n");
    EXPECT_EQ(Get(file, u"S", u"K").text, u"one");
    // Old and new contents have the same length, so a cache that went by file size would be caught
    // here.
    Write("live.ini", "[S]\nK=two\n");
    EXPECT_EQ(Get(file, u"S", u"K").text, u"two");
}

// The same settings in each encoding and line-end style a seat may have.
struct Encoded {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    std::string bytes;
    UINT acp;
};

class ProfileEncoding : public ::testing::TestWithParam<Encoded> {};

TEST_P(ProfileEncoding, ReadsTheKoreanTitle) {
    test::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.Path("title.ini"), GetParam().bytes);
    const UINT saved = GetACP();
    // The code page outlives this test, so it must be restored on every way out. Get uses only
    // EXPECT checks, which do not return early, and so the restoring call is always reached.
    SetACP(GetParam().acp);
    const Result title = Get(dir.WinPath("title.ini"), u"Player", u"Title");
    const Result mode = Get(dir.WinPath("title.ini"), u"Player", u"Mode");
    SetACP(saved);
    EXPECT_EQ(title.text, u"주문형비디오솔루션 재생");
    EXPECT_EQ(mode.text, u"kiosk");
}

const std::u16string kKoreanIni = u"[Player]\r\nTitle=주문형비디오솔루션 재생\r\nMode=kiosk\r\n";

std::string Utf8Lf() {
    std::string text = ToUtf8(kKoreanIni);
    std::string out;
    // Dropping single bytes is harmless in UTF-8, where the byte for \r never occurs inside a
    // longer character.
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// The files with a byte order mark run under code page 1252, which has no Korean, so the mark has
// to win over the code page. Those without one depend on the code page that is set. A lone \r ends
// a line as well.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ProfileEncoding,
    ::testing::Values(Encoded{"utf16le_bom", test::Utf16LeWithBom(kKoreanIni), 1252},
                      Encoded{"utf8_bom_crlf", "\xEF\xBB\xBF" + ToUtf8(kKoreanIni), 1252},
                      Encoded{"utf8_lf_acp_utf8", Utf8Lf(), CP_UTF8},
                      Encoded{"cp949_acp_949", ToAnsi(kKoreanIni, 949), 949},
                      // No newline after the last line.
                      Encoded{"cp949_no_final_newline", ToAnsi(u"[Player]\nMode=kiosk\nTitle=주문형비디오솔루션 재생", 949), 949},
                      Encoded{"cr_only", ToAnsi(u"[Player]\rTitle=주문형비디오솔루션 재생\rMode=kiosk", 949), 949}),
    [](const ::testing::TestParamInfo<Encoded>& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, AnsiFileFollowsTheAnsiCodePage) {
    // CP949 bytes read under 1252 are not the Korean text.
    const std::u16string file = Write("ansi.ini", "[S]\nK=" + ToAnsi(u"재생", 949) + "\n");
    const UINT saved = GetACP();
    SetACP(1252);
    const Result r = Get(file, u"S", u"K");
    SetACP(saved);
    // The two Korean letters are the four bytes C0 E7 BB FD in CP949, and 1252 turns each byte
    // into a character of its own.
    EXPECT_EQ(r.text, u"\u00C0\u00E7\u00BB\u00FD");
}

TEST_F(ProfileTest, LatinLettersCompareWithoutCase) {
    const std::u16string file = Write("latin.ini", "\xEF\xBB\xBF[Réglages]\nÉcran=plein\n");
    // The section and the key each differ from the file in the case of an accented letter, so
    // folding A to Z alone would not find them.
    EXPECT_EQ(Get(file, u"RÉGLAGES", u"écran").text, u"plein");
}

TEST_F(ProfileTest, OddFilesNeverBreakTheLookup) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string expected;  // for [S] K
    };
    std::string garbage(4096, '\0');
    // The fixed seed gives the same 4096 bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : garbage) c = char(random() % 256);
    // Damage costs no more than the part it touches: a value ahead of the garbage is found, a
    // section without its bracket still counts, and a line with an empty key is passed over. A NUL
    // stays inside the value, the odd last byte of a UTF-16 file is ignored, and a cut UTF-8
    // character becomes one U+FFFD.
    const Case cases[] = {
        {"empty", "", u"(default)"},
        {"binary", garbage, u"(default)"},
        {"binary after the value", "[S]\nK=v\n" + garbage, u"v"},
        {"unclosed section", "[S\nK=v\n", u"v"},
        {"lone bracket", "[", u"(default)"},
        {"empty key", "[S]\n=v\nK=w\n", u"w"},
        {"nul inside the value", std::string("[S]\nK=a\0b\n", 11), std::u16string(u"a\0b", 3)},
        {"huge line without newline", "[S]\nK=v\nX=" + std::string(1 << 20, 'x'), u"v"},
        {"odd byte after a UTF-16 BOM", test::Utf16LeWithBom(u"[S]\nK=v\n") + "\x41", u"v"},
        {"UTF-16 BOM alone", "\xFF\xFE", u"(default)"},
        {"truncated UTF-8", "\xEF\xBB\xBF[S]\nK=\xEC\x9E", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, which works because a lookup reads it anew.
        const std::u16string file = Write("odd.ini", c.bytes);
        EXPECT_EQ(Get(file, u"S", u"K", u"(default)", 64).text, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace nilo
