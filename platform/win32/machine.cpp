// The machine's facts and the system's message texts over the Windows calls.
#include "platform/machine.h"

#include "platform/win32/windows_api.h"

namespace nilo {

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    // The caller must set dwLength to the size of nilo's own struct; the system's struct below
    // gets its own size. Only ullTotalPhys is filled in.
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
    ::MEMORYSTATUSEX real{};
    real.dwLength = sizeof real;
    if (!::GlobalMemoryStatusEx(&real)) return FALSE;
    status->ullTotalPhys = real.ullTotalPhys;
    return TRUE;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    // Here the size must be that of the system's struct, unlike the check in GlobalMemoryStatusEx.
    if (!info || info->dwOSVersionInfoSize != sizeof(::OSVERSIONINFOW)) return 0;
    ::OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    // Windows 8.1 and later report 6.2 to a program whose manifest does not name them as
    // supported.
    if (!::GetVersionExW(&v)) return 0;
    info->dwMajorVersion = v.dwMajorVersion;
    info->dwMinorVersion = v.dwMinorVersion;
    info->dwBuildNumber = v.dwBuildNumber;
    info->dwPlatformId = v.dwPlatformId;
    return 1;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    ::SYSTEM_INFO si{};
    ::GetSystemInfo(&si);
    info->wProcessorArchitecture = si.wProcessorArchitecture;
}

namespace {
using NativeInfoFn = void(WINAPI*)(::LPSYSTEM_INFO);
// Set by FindGetNativeSystemInfo before it hands out NativeSystemInfo, which does nothing while
// this is null.
NativeInfoFn g_nativeInfo = nullptr;

void NativeSystemInfo(SYSTEM_INFO* info) {
    if (!info || !g_nativeInfo) return;
    ::SYSTEM_INFO si{};
    g_nativeInfo(&si);
    info->wProcessorArchitecture = si.wProcessorArchitecture;
}
}  // namespace

GetNativeSystemInfoFn FindGetNativeSystemInfo() {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel ? ::GetProcAddress(kernel, "GetNativeSystemInfo") : nullptr;
    if (!proc) return nullptr;
    g_nativeInfo = reinterpret_cast<NativeInfoFn>(reinterpret_cast<void*>(proc));
    // The wrapper is returned, not the system's function, because callers pass nilo's SYSTEM_INFO.
    return &NativeSystemInfo;
}

std::u16string FormatSystemMessage(DWORD code, WORD langId) {
    wchar_t text[1024];
    // Without IGNORE_INSERTS, a text containing %1 would look for arguments, and none are passed.
    // A text too long for the buffer gives 0 and falls to the default below.
    const ::DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    ::DWORD n = ::FormatMessageW(flags, nullptr, code, langId, text, ARRAYSIZE(text), nullptr);
    if (n > 0) return win32::Utf16(text, n);
    // Wine lacks the texts of some automation failures; the seat's log
    // should read the same as on Windows.
    return DefaultSystemMessage(code);
}

}  // namespace nilo
