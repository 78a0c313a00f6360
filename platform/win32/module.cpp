// The running program's own file.
#include "platform/module.h"

#include "platform/win32/windows_api.h"

#include <vector>

namespace nilo {

std::u16string GetModuleFileName(size_t capacity) {
    if (capacity == 0) return {};
    std::vector<wchar_t> buffer(capacity, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), ::DWORD(capacity));
    if (n >= capacity) n = ::DWORD(capacity - 1);  // cut, as the call cuts it
    return win32::Utf16(buffer.data(), n);
}

std::u16string GetSettingsFolderElsewhere() { return {}; }

}  // namespace nilo
