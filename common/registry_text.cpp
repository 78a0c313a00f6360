/*
 * Turns raw registry bytes into text, building each number and character from single bytes, so
 * neither alignment nor the machine's byte order matters. An odd last byte of a string is ignored.
 */
#include "common/registry_text.h"

#include "common/wide_text.h"

#include <algorithm>
#include <cstring>

namespace nilo {

std::u16string RegistryValueText(DWORD type, const BYTE* data, DWORD size) {
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        std::u16string text;
        for (DWORD i = 0; i + 1 < size; i += 2) {
            char16_t c = char16_t(data[i] | (data[i + 1] << 8));
            if (c == 0) break;
            text.push_back(c);
        }
        return text;
    }
    // Shorter data is padded with zeros: the single byte FF gives 255, four of them give -1.
    BYTE bytes[4] = {0, 0, 0, 0};
    std::memcpy(bytes, data, std::min<DWORD>(size, 4));
    uint32_t raw = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return DecimalText(int32_t(raw));
}

}  // namespace nilo
