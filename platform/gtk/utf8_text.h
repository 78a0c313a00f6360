// The program's UTF-16 text to and from GLib's UTF-8. Text that does not
// convert (an unpaired surrogate, bytes that are not UTF-8) gives nothing,
// so a caller refuses it rather than pass a guess to GTK or the engine.
#pragma once

#include "platform/gtk/glib_ptr.h"

#include <string>

namespace nilo::gtk {

inline std::string Utf8(const std::u16string& text) {
    GText utf8(g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()), glong(text.size()), nullptr,
                               nullptr, nullptr));
    return utf8 ? std::string(utf8.get()) : std::string();
}

inline std::u16string Utf16(const char* text) {
    if (!text) return {};
    glong length = 0;
    GMemory<gunichar2> utf16(g_utf8_to_utf16(text, -1, nullptr, &length, nullptr));
    return utf16 ? std::u16string(reinterpret_cast<const char16_t*>(utf16.get()), size_t(length)) : std::u16string();
}

}  // namespace nilo::gtk
