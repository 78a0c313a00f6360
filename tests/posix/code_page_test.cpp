// Code page conversions with the Windows calls' rules.
#include "platform/code_page.h"
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>
#include <random>
#include <string>

namespace nilo {
namespace {

// Asks for the size first, then converts into exactly that much room, and both calls must agree.
// The explicit length means embedded NULs pass through and no terminator is counted.
std::string Narrow(UINT cp, const std::u16string& text) {
    const int n = WideCharToMultiByte(cp, 0, text.data(), int(text.size()), nullptr, 0);
    std::string out(size_t(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), int(text.size()), &out[0], n), n);
    return out;
}

// The counterpart of Narrow, with the same two calls: n is counted in UTF-16 units here, while the
// source length is in bytes.
std::u16string Wide(UINT cp, const std::string& bytes) {
    const int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), &out[0], n), n);
    return out;
}

// Restores the ANSI code page a test changed.
class AcpGuard {
public:
    AcpGuard() : m_saved(GetACP()) {}
    // Goes back to the default choice first and sets a number only if that default is not what was
    // saved. A process that was following its default is thus not left pinned to a fixed page.
    ~AcpGuard() {
        SetACP(CP_ACP);
        if (GetACP() != m_saved) SetACP(m_saved);
    }

private:
    UINT m_saved;
};

// Text and bytes that are exact inverses in the code page, so one record serves both directions.
// Conversions that lose something have their own tables below.
struct RoundTrip {
    UINT cp;
    std::u16string text;
    std::string bytes;
};

class CodePageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// The raw calls and the string helpers are held to the same expected values, so the two layers
// cannot drift apart.
TEST_P(CodePageRoundTrip, BothWays) {
    const RoundTrip& c = GetParam();
    EXPECT_EQ(Narrow(c.cp, c.text), c.bytes);
    EXPECT_EQ(Wide(c.cp, c.bytes), c.text);
    EXPECT_EQ(ToAnsi(c.text, c.cp), c.bytes);
    EXPECT_EQ(FromAnsi(c.bytes, c.cp), c.text);
}

// The literals are split where a hex escape would otherwise swallow the next character, as in
// "\x80" "5". The last case gives its lengths explicitly, for a plain literal would end at the
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageRoundTrip,
    ::testing::Values(
        RoundTrip{949, u"재생", "\xC0\xE7\xBB\xFD"},
        RoundTrip{949, u"주문형비디오솔루션", "\xC1\xD6\xB9\xAE\xC7\xFC\xBA\xF1\xB5\xF0\xBF\xC0\xBC\xD6\xB7\xE7\xBC\xC7"},
        // Outside EUC-KR, in the extended Windows table only.
        RoundTrip{949, u"똠", "\x8C\x63"},
        RoundTrip{949, u"mixed 재생 ascii", "mixed \xC0\xE7\xBB\xFD ascii"},
        RoundTrip{1252, u"café €5", "caf\xE9 \x80" "5"},
        // Windows maps 1252's unassigned bytes to the C1 controls.
        RoundTrip{1252, u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
        RoundTrip{65001, u"재생", "\xEC\x9E\xAC\xEC\x83\x9D"},
        RoundTrip{65001, u"\U0001F600", "\xF0\x9F\x98\x80"},
        RoundTrip{932, u"日本", "\x93\xFA\x96\x7B"},
        RoundTrip{936, u"中文", "\xD6\xD0\xCE\xC4"},
        RoundTrip{1251, u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        RoundTrip{437, u"é", "\x82"},
        RoundTrip{949, std::u16string(u"a\0b", 3), std::string("a\0b", 3)}));

// One direction only: once a character has become '?', the bytes no longer tell what it was.
struct Lossy {
    UINT cp;
    std::u16string text;
    std::string bytes;
};

// In the first case 1252 has a, b and the euro sign (0x80) but not the Hangul syllable, so four
// characters give four bytes with '?' in second place.
TEST(CodePage, CharactersTheCodePageLacksBecomeQuestionMarks) {
    const Lossy cases[] = {
        {1252, u"a재b€", "a?b\x80"},
        {1252, u"日本語", "???"},
        // One '?' per character, not per UTF-16 unit.
        {949, u"재\U0001F600생", "\xC0\xE7?\xBB\xFD"},
        // Unpaired surrogates, at either end and between characters.
        {1252, u"a\xD800" u"b", "a?b"},
        {1252, u"\xDC00", "?"},
        {949, u"재\xD800", "\xC0\xE7?"},
        {949, u"\xDC00\xD800재", "??\xC0\xE7"},
        // UTF-8 has every character; an unpaired surrogate becomes U+FFFD.
        {65001, u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},
    };
    for (const Lossy& c : cases) {
        EXPECT_EQ(Narrow(c.cp, c.text), c.bytes) << "code page " << c.cp;
        EXPECT_EQ(ToAnsi(c.text, c.cp), c.bytes) << "code page " << c.cp;
    }
}

// Malformed bytes and the text they decode to; going back would not restore the bytes, so only the
// widening direction is checked.
struct Invalid {
    UINT cp;
    std::string bytes;
    std::u16string text;
};

// A byte that cannot trail is not consumed with its lead: in 949, C0 20 gives U+FFFD and then the
// space itself. Likewise FF alone is replaced, and the C0 E7 after it still decodes as one
// syllable.
TEST(CodePage, InvalidBytesBecomeReplacementCharacters) {
    const Invalid cases[] = {
        {65001, "a\x80" "b", u"a\uFFFDb"},
        // A sequence cut short is one U+FFFD, whatever follows.
        {65001, "\xE2\x82", u"\uFFFD"},
        {65001, "\xE2\x82" "A", u"\uFFFD" u"A"},
        // Overlong forms, encoded surrogates and values past U+10FFFF.
        {65001, "\xC0\xAF", u"\uFFFD\uFFFD"},
        {65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {65001, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {65001, "\xFF\xFE", u"\uFFFD\uFFFD"},
        // A lead byte alone at the end, or followed by what cannot trail it.
        {949, "\xC0", u"\uFFFD"},
        {949, "a\xC0\x20" "b", u"a\uFFFD b"},
        {949, "\xFF\xC0\xE7", u"\uFFFD재"},
        {932, "\x93", u"\uFFFD"},
    };
    for (const Invalid& c : cases) {
        EXPECT_EQ(Wide(c.cp, c.bytes), c.text) << "code page " << c.cp;
        EXPECT_EQ(FromAnsi(c.bytes, c.cp), c.text) << "code page " << c.cp;
    }
}

TEST(CodePage, NeverReadsPastTheSourceLength) {
    // The trail byte of 재 lies just past the length given.
    const char bytes[] = "\xC0\xE7";
    char16_t out[4] = {};
    // Length 1 covers only the lead byte. A converter that looked at the next byte would find a
    // valid pair and give the syllable instead of U+FFFD.
    ASSERT_EQ(MultiByteToWideChar(949, 0, bytes, 1, out, 4), 1);
    EXPECT_EQ(out[0], u'\uFFFD');
    const char utf8[] = "\xEC\x9E\xAC";
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, 2, out, 4), 1);
    EXPECT_EQ(out[0], u'\uFFFD');
    // And a wide source cut inside a surrogate pair.
    const char16_t pair[] = u"\U0001F600";
    char narrow[8] = {};
    // Only the high surrogate is within the length, so it counts as unpaired and becomes the three
    // UTF-8 bytes of U+FFFD, not the four of the whole character.
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, pair, 1, narrow, 8), 3);
    EXPECT_EQ(std::string(narrow, 3), "\xEF\xBF\xBD");
}

TEST(CodePage, MinusOneLengthCountsTheTerminator) {
    char16_t wide[8];
    // The '#' filling shows where writing stopped: the unit just past the counted ones must still
    // hold it.
    std::fill(std::begin(wide), std::end(wide), u'#');
    // Two syllables and the terminator make 3 units. In the other direction the same text takes 2
    // bytes a syllable and one for the terminator, 5 in all.
    EXPECT_EQ(MultiByteToWideChar(949, 0, "\xC0\xE7\xBB\xFD", -1, nullptr, 0), 3);
    ASSERT_EQ(MultiByteToWideChar(949, 0, "\xC0\xE7\xBB\xFD", -1, wide, 8), 3);
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"재생\0", 3));
    EXPECT_EQ(wide[3], u'#');

    char narrow[8];
    std::fill(std::begin(narrow), std::end(narrow), '#');
    EXPECT_EQ(WideCharToMultiByte(949, 0, u"재생", -1, nullptr, 0), 5);
    ASSERT_EQ(WideCharToMultiByte(949, 0, u"재생", -1, narrow, 8), 5);
    EXPECT_EQ(std::string(narrow, 5), std::string("\xC0\xE7\xBB\xFD\0", 5));
    EXPECT_EQ(narrow[5], '#');

    // With -1 an empty string still has its terminator to convert, so the result is 1, whereas an
    // explicit length of 0 is an error.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", -1, wide, 8), 1);
    EXPECT_EQ(wide[0], u'\0');
}

TEST(CodePage, TooSmallADestinationGivesZeroAndInsufficientBuffer) {
    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    // The last error is cleared before each failing call, so a code left by an earlier one cannot
    // satisfy the check.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(949, 0, "\xC0\xE7\xBB\xFD", 4, wide, 1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // Exactly the size needed is enough.
    EXPECT_EQ(MultiByteToWideChar(949, 0, "\xC0\xE7\xBB\xFD", 4, wide, 2), 2);

    char narrow[8];
    SetLastError(0);
    // Three bytes would hold one syllable and half of the next; the call reports failure instead
    // of a partial count.
    EXPECT_EQ(WideCharToMultiByte(949, 0, u"재생", 2, narrow, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(WideCharToMultiByte(949, 0, u"재생", 2, narrow, 4), 4);
    SetLastError(0);
    // The same four bytes that were enough for an explicit length of 2 are one short here, because
    // -1 adds the terminator.
    EXPECT_EQ(WideCharToMultiByte(949, 0, u"재생", -1, narrow, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePage, BadArgumentsGiveInvalidParameter) {
    char16_t wide[4];
    char narrow[4];
    struct Call {
        const char* what;
        int result;
    };
    // The calls run while this table is being built, so it holds only their results. The last
    // error would be overwritten from row to row, and is checked separately below for one call.
    const Call calls[] = {
        {"empty source", MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4)},
        {"null source", MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 4)},
        {"length below -1", MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 4)},
        {"null destination with room", MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4)},
        {"negative destination", MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, -1)},
        {"unknown code page", MultiByteToWideChar(12345, 0, "a", 1, wide, 4)},
        {"wide empty source", WideCharToMultiByte(CP_UTF8, 0, u"a", 0, narrow, 4)},
        {"wide unknown code page", WideCharToMultiByte(12345, 0, u"a", 1, narrow, 4)},
    };
    for (const Call& c : calls) EXPECT_EQ(c.result, 0) << c.what;
    SetLastError(0);
    MultiByteToWideChar(12345, 0, "a", 1, wide, 4);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, AnsiCodePageIsSettableAndBothAliasesFollowIt) {
    // The code page is state of the whole process, so the guard puts it back even when a check
    // fails, and later tests do not inherit 949 or 1252.
    AcpGuard guard;
    SetACP(949);
    EXPECT_EQ(GetACP(), 949u);
    EXPECT_EQ(Narrow(CP_ACP, u"재생"), "\xC0\xE7\xBB\xFD");
    EXPECT_EQ(Narrow(CP_THREAD_ACP, u"재생"), "\xC0\xE7\xBB\xFD");
    // Without a code page argument the helpers use the current ANSI page: 949 here, and 1252 after
    // the next switch, where the Hangul syllable becomes '?'.
    EXPECT_EQ(FromAnsi("\xC0\xE7\xBB\xFD"), u"재생");
    SetACP(1252);
    EXPECT_EQ(ToAnsi(u"é재"), "\xE9?");
    EXPECT_EQ(Wide(CP_ACP, "\xE9"), u"é");
}

TEST(CodePage, DefaultAnsiCodePageFollowsTheLocale) {
    AcpGuard guard;
    SetACP(CP_ACP);
    // The empty name takes the locale from the environment, and newlocale does so without changing
    // the locale the process runs under.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
    // Copied into a string before the locale is freed, since the text nl_langinfo_l returns may
    // not outlive it. With no locale the name is empty and UTF-8 is expected.
    const std::string codeset = loc ? nl_langinfo_l(CODESET, loc) : "";
    if (loc) freelocale(loc);
    UINT expected = CP_UTF8;  // also for ASCII and codesets without a Windows page
    if (codeset == "EUC-KR" || codeset == "UHC" || codeset == "CP949") expected = 949;
    if (codeset == "ISO-8859-1" || codeset == "CP1252") expected = 1252;
    if (codeset == "SHIFT_JIS" || codeset == "EUC-JP") expected = 932;
    if (codeset == "GB2312" || codeset == "GBK" || codeset == "GB18030") expected = 936;
    EXPECT_EQ(GetACP(), expected) << codeset;
}

TEST(CodePage, Utf8ConvenienceFormsRoundTrip) {
    // The emoji takes a surrogate pair, so the round trip covers four-byte UTF-8 as well as the
    // one-, two- and three-byte forms.
    const std::u16string text = u"Nilo-VOD 재생 \U0001F600 é";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(u""), "");
    EXPECT_EQ(FromUtf8(""), u"");
}

// Random input in every code page: the size query agrees with the
// conversion, nothing fails, and no input byte yields more than one unit.
TEST(CodePage, AnyInputConverts) {
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    const UINT pages[] = {949, 932, 936, 1252, 1251, 437, CP_UTF8};
    for (int round = 0; round < 150; ++round) {
        // Lengths run from 1 to 64, never 0, because an empty source is refused and would return
        // 0.
        std::string bytes(size_t(1 + random() % 64), '\0');
        for (char& b : bytes) b = char(random() % 256);
        std::u16string wide(size_t(1 + random() % 64), u'\0');
        // About a third of the units are drawn from D800 to DFFF, so unpaired surrogates turn up
        // often; evenly drawn units would land there only about one time in 32.
        for (char16_t& c : wide) c = char16_t(random() % 3 == 0 ? 0xD800 + random() % 0x800 : random() % 0x10000);
        for (UINT cp : pages) {
            const int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
            ASSERT_GT(n, 0);
            // Even a four-byte UTF-8 sequence gives just two units. Narrowing has no such bound
            // below, since a single unit can need three bytes in UTF-8.
            ASSERT_LE(n, int(bytes.size()));
            std::u16string out(size_t(n), u'\0');
            ASSERT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), &out[0], n), n);

            const int m = WideCharToMultiByte(cp, 0, wide.data(), int(wide.size()), nullptr, 0);
            ASSERT_GT(m, 0);
            std::string narrow(size_t(m), '\0');
            ASSERT_EQ(WideCharToMultiByte(cp, 0, wide.data(), int(wide.size()), &narrow[0], m), m);
        }
    }
}

}  // namespace
}  // namespace nilo
