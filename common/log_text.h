// Log text that reads the same in a terminal as in an editor: part of what is
// logged comes from pages and film servers.
#pragma once
#include <string>

namespace nilo {

// The text with each character that would act rather than show replaced by
// a visible escape: the C0 controls (tab too: the log adds its own CR LF),
// DEL, the C1 controls and NEL as \xHH; the line and paragraph separators
// and the bidirectional controls as \uHHHH. Hex digits are upper case. A
// backslash is left alone, so registry paths stay readable.
std::u16string PrintableLogText(const std::u16string& text);

}  // namespace nilo
