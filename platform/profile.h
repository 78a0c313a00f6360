// INI files read as the Windows profile API reads them.
#pragma once
#include "platform/wintypes.h"

#include <string>

namespace nilo {

// GetPrivateProfileStringW: section and key match without regard to case; an
// absent file, section or key gives defaultText. The value is copied into
// buffer (capacity characters, terminator included), cut to capacity - 1
// characters; the result is the number of characters copied.
DWORD GetPrivateProfileStringW(const std::u16string& section, const std::u16string& key,
                               const std::u16string& defaultText, char16_t* buffer,
                               DWORD capacity, const std::u16string& fileName);

}  // namespace nilo
