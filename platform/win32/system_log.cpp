// Log lines to the Windows event log, as the source Nilo-VOD.
#include "platform/system_log.h"

#include "platform/win32/windows_api.h"

namespace nilo {

namespace {
constexpr wchar_t kEventSource[] = L"Nilo-VOD";

// Registers the event source on the first line where the seat lets the
// program (an administrator's session); elsewhere the steps of the zip's
// README-admin.txt register it. EventCreate.exe's messages show a line's text as it is.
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

}  // namespace nilo
