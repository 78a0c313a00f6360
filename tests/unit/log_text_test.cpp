// What a log line shows of text from outside: every character that would act
// on a terminal as a visible escape, everything else as it is.
#include "common/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace nilo {
namespace {

std::string Ascii(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

TEST(PrintableLogTextTest, ControlsBecomeEscapesAndTheRestStays) {
    using namespace std::string_literals;
    struct Case {
        std::u16string text, printable;
    } cases[] = {
        // Left alone: what staff read, backslashes of registry paths included.
        {u"[Player] REFUSED http://a.example/b?c=d#e", u"[Player] REFUSED http://a.example/b?c=d#e"},
        {u"SOFTWARE\\Orvane\\Client \\x41", u"SOFTWARE\\Orvane\\Client \\x41"},
        {u" ~\u00A0\u00FF", u" ~\u00A0\u00FF"},
        {u"재생 caf\u00e9 \u20ac \U0001F3AC", u"재생 caf\u00e9 \u20ac \U0001F3AC"},
        {u"\u200D\u2027\u202F\u2065", u"\u200D\u2027\u202F\u2065"},
        // C0: a terminal's escape sequences, and lines faked or rubbed out.
        {u"\x1b[2J\x1b]0;title\x07", u"\\x1B[2J\\x1B]0;title\\x07"},
        {u"a\r\nb\tc", u"a\\x0D\\x0Ab\\x09c"},
        {u"\x08\x0b\x0c\x1f", u"\\x08\\x0B\\x0C\\x1F"},
        {u"before\0after"s, u"before\\x00after"},
        // DEL and C1, NEL among them.
        {u"\x7f\x80\u0085\u009b\u009f", u"\\x7F\\x80\\x85\\x9B\\x9F"},
        // Line and paragraph separators, and the bidirectional controls.
        {u"\u2028\u2029", u"\\u2028\\u2029"},
        {u"\u061C\u200E\u200F", u"\\u061C\\u200E\\u200F"},
        {u"\u202A\u202B\u202C\u202D\u202E", u"\\u202A\\u202B\\u202C\\u202D\\u202E"},
        {u"\u2066\u2067\u2068\u2069", u"\\u2066\\u2067\\u2068\\u2069"},
        {u"gpj.\u202Eexe", u"gpj.\\u202Eexe"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Ascii(c.text));
        EXPECT_EQ(PrintableLogText(c.text), c.printable);
    }
}

TEST(PrintableLogTextTest, NothingBelowSpaceOrAnyControlIsLeft) {
    std::u16string all;
    for (char32_t c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) all += char16_t(c);
    const std::u16string printable = PrintableLogText(all);
    for (char16_t c : printable) {
        EXPECT_GE(c, 0x20);
        EXPECT_FALSE(c >= 0x7F && c <= 0x9F) << int(c);
        EXPECT_FALSE(c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
                     c == 0x061C || c == 0x200E || c == 0x200F)
            << int(c);
    }
    // 31 C0 and 33 DEL and C1 escapes of four characters each, 14 of six.
    EXPECT_EQ(printable.size(), all.size() + 64 * 3 + 14 * 5);
}

}  // namespace
}  // namespace nilo
