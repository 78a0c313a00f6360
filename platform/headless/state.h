// The headless machine's state, shared by its source files.
#pragma once
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/adapters.h"
#include "platform/clock.h"

#include <map>
#include <set>

namespace nilo::headless {

struct Timer {
    CWnd* wnd;
    UINT_PTR id;
    UINT period;
    uint64_t due;
    uint64_t order;  // arming order, to fire timers due together in a stable order
};

struct RegistryValue {
    DWORD type = 0;
    std::basic_string<BYTE> data;
};

struct State {
    // loop and clock
    uint64_t now = 0;
    uint64_t lastInput = 0;  // when the seat last had keyboard or mouse input
    uint64_t timerOrder = 0;
    std::vector<Timer> timers;
    std::function<bool()> idle;
    // screen and start-up
    int screenWidth = 1920, screenHeight = 1080, captionHeight = 23;
    bool commonControlsOk = true, socketsOk = true, oleOk = true;
    StartupCalls startup;
    std::vector<std::u16string> messageBoxes;
    HCURSOR cursor = IDC_ARROW;
    std::vector<std::u16string> videosAhead;  // FetchVideoAhead, in order
    std::map<const CWnd*, std::vector<PaintOp>> paintOps;
    // controls
    std::set<std::string> uncreatable;   // CLSIDs as text
    std::map<std::string, int> created;
    std::vector<std::weak_ptr<ScriptedDispatch>> liveControls;  // for ForgetRecords
    // machine
    std::u16string modulePath = u"C:\\Nilo\\Nilo-VOD.exe";
    std::u16string settingsFolder;  // GetSettingsFolderElsewhere()
    std::u16string pageSandboxOff;  // PageSandboxOff()
    SYSTEMTIME localTime{2026, 3, 6, 7, 9, 5, 2, 0};
    std::vector<std::vector<AdapterSpec>> adapterLists;
    std::vector<ULONG> adapterQuerySizes;
    DWORD osMajor = 6, osMinor = 1;
    WORD architecture = PROCESSOR_ARCHITECTURE_INTEL;
    bool nativeSystemInfo = true;
    std::map<DWORD, std::u16string> systemMessages;
    // registry: root, lower-cased key path -> lower-cased value name -> value
    std::map<std::pair<int, std::u16string>, std::map<std::u16string, RegistryValue>> registry;
    std::vector<RegistryOpen> registryOpens;
    uint64_t physicalMemory = 4ull << 30;
    int serviceReady = 0;  // NotifyServiceReady calls
    std::vector<std::pair<int, std::u16string>> systemLog;  // priority and text of each line
    // GetSystemTimeAsFileTime at virtual time 0: 2026-03-06 00:00:00 UTC.
    uint64_t systemTime = 116444736000000000ull + 1772755200ull * 10000000ull;
};

State& TheState();
std::u16string LowerCase(std::u16string text);

}  // namespace nilo::headless
