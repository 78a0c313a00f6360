// System services over the real Windows calls: module path, clock, last
// error, profile strings, operating-system facts, system message texts and
// the IP Helper adapter list.
#include "platform/service_manager.h"
#include "platform/system_log.h"
#include "platform/system.h"

#include "platform/win32/windows_api.h"

#include <iphlpapi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nilo {


// Our adapter record is laid out as the IP Helper DLL writes it (MinGW's
// own 32-bit declaration has a 32-bit time_t and is shorter), so the list
// query writes straight into the caller's buffer and its Next pointers stay
// valid.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(IP_ADAPTER_INFO, AddressLength) == 400, "AddressLength");
static_assert(offsetof(IP_ADAPTER_INFO, Address) == 404, "Address");
static_assert(offsetof(IP_ADAPTER_INFO, IpAddressList) == 428, "IpAddressList");
static_assert(offsetof(IP_ADAPTER_INFO, LeaseObtained) == 632, "LeaseObtained");
static_assert(sizeof(IP_ADDR_STRING) == 40, "address record");
#else
static_assert(sizeof(IP_ADAPTER_INFO) == sizeof(::IP_ADAPTER_INFO), "adapter record");
static_assert(offsetof(IP_ADAPTER_INFO, Address) == offsetof(::IP_ADAPTER_INFO, Address), "Address");
static_assert(offsetof(IP_ADAPTER_INFO, IpAddressList) == offsetof(::IP_ADAPTER_INFO, IpAddressList), "IpAddressList");
static_assert(offsetof(IP_ADAPTER_INFO, LeaseExpires) == offsetof(::IP_ADAPTER_INFO, LeaseExpires), "LeaseExpires");
#endif

std::u16string GetModuleFileName(size_t capacity) {
    if (capacity == 0) return {};
    std::vector<wchar_t> buffer(capacity, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), ::DWORD(capacity));
    if (n >= capacity) n = ::DWORD(capacity - 1);  // cut, as the call cuts it
    return win32::Utf16(buffer.data(), n);
}

SYSTEMTIME GetLocalTime() {
    ::SYSTEMTIME st{};
    ::GetLocalTime(&st);
    SYSTEMTIME t;
    t.wYear = st.wYear, t.wMonth = st.wMonth, t.wDayOfWeek = st.wDayOfWeek, t.wDay = st.wDay;
    t.wHour = st.wHour, t.wMinute = st.wMinute, t.wSecond = st.wSecond, t.wMilliseconds = st.wMilliseconds;
    return t;
}

DWORD GetTickCount() { return DWORD(::GetTickCount()); }

void GetSystemTimeAsFileTime(FILETIME* time) {
    if (!time) return;
    ::FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    time->dwLowDateTime = DWORD(now.dwLowDateTime);
    time->dwHighDateTime = DWORD(now.dwHighDateTime);
}

namespace {
constexpr wchar_t kEventSource[] = L"Nilo-VOD";

// Registers the event source on the first line where the seat lets the
// program (an administrator's session); elsewhere the zip's README steps
// register it. EventCreate.exe's messages show a line's text as it is.
void RegisterEventSource() {
    HKEY key = nullptr;
    const wchar_t* path = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Nilo-VOD";
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const wchar_t file[] = L"%SystemRoot%\\System32\\EventCreate.exe";
    ::RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(file), sizeof file);
    const ::DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    ::RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
    ::RegCloseKey(key);
}
}  // namespace

void WriteSystemLog(LogPriority priority, const std::u16string& text) {
    static const HANDLE source = [] {
        RegisterEventSource();
        return ::RegisterEventSourceW(nullptr, kEventSource);
    }();
    if (!source) return;
    const WORD type = priority == LogPriority::Error     ? EVENTLOG_ERROR_TYPE
                      : priority == LogPriority::Warning ? EVENTLOG_WARNING_TYPE
                                                         : EVENTLOG_INFORMATION_TYPE;
    // EventCreate.exe's message 1 to 1000 is the line's text.
    const ::DWORD eventId = priority == LogPriority::Error ? 3 : priority == LogPriority::Warning ? 2 : 1;
    const wchar_t* strings[] = {win32::Wide(text)};
    ::ReportEventW(source, type, 0, eventId, nullptr, 1, 0, strings, nullptr);
}

// A Windows seat's shell (Shell Launcher) watches the process, not its loop.
void AdoptServiceManager() {}
void NotifyServiceReady() {}
uint64_t ServiceWatchdogPeriod() { return 0; }
void NotifyServiceAlive() {}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
    ::MEMORYSTATUSEX real{};
    real.dwLength = sizeof real;
    if (!::GlobalMemoryStatusEx(&real)) return FALSE;
    status->ullTotalPhys = real.ullTotalPhys;
    return TRUE;
}

DWORD GetLastError() { return DWORD(::GetLastError()); }
void SetLastError(DWORD code) { ::SetLastError(code); }

DWORD GetPrivateProfileStringW(const std::u16string& section, const std::u16string& key,
                               const std::u16string& defaultText, char16_t* buffer, DWORD capacity,
                               const std::u16string& fileName) {
    return DWORD(::GetPrivateProfileStringW(win32::Wide(section), win32::Wide(key), win32::Wide(defaultText),
                                            reinterpret_cast<wchar_t*>(buffer), capacity, win32::Wide(fileName)));
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(::OSVERSIONINFOW)) return 0;
    ::OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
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
    return &NativeSystemInfo;
}

std::u16string FormatSystemMessage(DWORD code, WORD langId) {
    wchar_t text[1024];
    const ::DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    ::DWORD n = ::FormatMessageW(flags, nullptr, code, langId, text, ARRAYSIZE(text), nullptr);
    if (n > 0) return win32::Utf16(text, n);
    // Wine lacks the texts of some automation failures; the seat's log
    // should read the same as on Windows.
    return DefaultSystemMessage(code);
}

ULONG GetAdaptersInfo(IP_ADAPTER_INFO* buffer, ULONG* size) {
    if (!size) return ULONG(ERROR_INVALID_PARAMETER);
    ::ULONG n = *size;
    ::ULONG result = ::GetAdaptersInfo(reinterpret_cast<::PIP_ADAPTER_INFO>(buffer), &n);
    *size = ULONG(n);
    return ULONG(result);
}

}  // namespace nilo
