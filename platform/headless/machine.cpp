// The headless machine's facts as the test sets them (operating system,
// processor, memory, system messages), and the forgetting of what the whole
// machine recorded.
#include "platform/headless/state.h"
#include "platform/machine.h"

#include <algorithm>

namespace nilo {

namespace headless {

// Answers the program's questions about the system from the shared State, so a value the test sets
// shows in the next query. GetSystemInfo is the exception: its answer is fixed, and the
// architecture set by the test shows only through the function that FindGetNativeSystemInfo
// returns. ForgetRecords empties lists that grow as the program runs, but leaves the facts,
// registry and timers alone, unlike Reset.
void SetOsVersion(DWORD major, DWORD minor) { TheState().osMajor = major, TheState().osMinor = minor; }
void SetPhysicalMemory(uint64_t bytes) { TheState().physicalMemory = bytes; }
void SetProcessorArchitecture(WORD architecture) { TheState().architecture = architecture; }
void SetNativeSystemInfoAvailable(bool available) { TheState().nativeSystemInfo = available; }
void SetSystemMessage(DWORD code, const std::u16string& text) { TheState().systemMessages[code] = text; }

void ForgetRecords() {
    State& s = TheState();
    s.adapterQuerySizes = {};
    s.registryOpens = {};
    s.messageBoxes = {};
    s.systemLog = {};
    s.videosAhead = {};
    for (const auto& weak : s.liveControls) {
        const auto control = weak.lock();
        // The control has already been destroyed; its entry is dropped below.
        if (!control) continue;
        // A player's sub-objects share this log, so they are cleared with it.
        control->Log().calls = {};
        if (auto* browser = dynamic_cast<ScriptedBrowser*>(control.get())) {
            browser->navigations = browser->completed = {};
            browser->alternatePages = {};
        }
    }
    s.liveControls.erase(std::remove_if(s.liveControls.begin(), s.liveControls.end(),
                                        [](const auto& weak) { return weak.expired(); }),
                         s.liveControls.end());
}

}  // namespace headless

using headless::TheState;

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    // The caller must fill in dwLength first, as on Windows; otherwise the structure is left
    // untouched.
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
    status->ullTotalPhys = TheState().physicalMemory;
    return TRUE;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    // The kiosk passes the Windows structure's size, 276.
    if (!info || info->dwOSVersionInfoSize != 276) return FALSE;
    info->dwMajorVersion = TheState().osMajor;
    info->dwMinorVersion = TheState().osMinor;
    info->dwPlatformId = 2;
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    // Seen from a 32-bit process, a 64-bit processor looks like x86.
    if (info) info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
}

namespace {
void HeadlessNativeSystemInfo(SYSTEM_INFO* info) {
    if (info) info->wProcessorArchitecture = TheState().architecture;
}
}  // namespace

// Null stands for a system that lacks the function, so the caller has to test the pointer before
// calling it.
GetNativeSystemInfoFn FindGetNativeSystemInfo() {
    return TheState().nativeSystemInfo ? &HeadlessNativeSystemInfo : nullptr;
}

std::u16string FormatSystemMessage(DWORD code, WORD) {
    auto it = TheState().systemMessages.find(code);
    // A text set by the test wins, even an empty one; other codes get the default.
    return it != TheState().systemMessages.end() ? it->second : DefaultSystemMessage(code);
}

}  // namespace nilo
