// Profile strings over the system's own reader of INI files.
#include "platform/profile.h"

#include "platform/win32/windows_api.h"

namespace nilo {

DWORD GetPrivateProfileStringW(const std::u16string& section, const std::u16string& key,
                               const std::u16string& defaultText, char16_t* buffer, DWORD capacity,
                               const std::u16string& fileName) {
    return DWORD(::GetPrivateProfileStringW(win32::Wide(section), win32::Wide(key), win32::Wide(defaultText),
                                            reinterpret_cast<wchar_t*>(buffer), capacity, win32::Wide(fileName)));
}

}  // namespace nilo
