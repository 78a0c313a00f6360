/*
 * Makes log text harmless to display by one pass over its UTF-16 units, copying each or replacing
 * it with an escape. Surrogate pairs pass unchanged, since neither test matches their halves.
 */
#include "common/log_text.h"

namespace nilo {

namespace {
bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Characters that break a line or reorder what follows them on screen.
bool IsLayoutControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void AppendEscape(std::u16string& out, char16_t c, int digits) {
    static const char16_t hex[] = u"0123456789ABCDEF";
    out += digits == 2 ? u"\\x" : u"\\u";
    // Highest hex digit first: 0x1B with two digits takes shifts 4 and 0 and gives \x1B.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
}
}  // namespace

std::u16string PrintableLogText(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (IsControl(c))
            AppendEscape(out, c, 2);
        else if (IsLayoutControl(c))
            AppendEscape(out, c, 4);
        else
            out += c;
    }
    return out;
}

}  // namespace nilo
