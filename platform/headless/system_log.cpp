// The headless machine's system log: every line kept for the test.
#include "platform/headless/state.h"
#include "platform/system_log.h"

namespace nilo {

namespace headless {

std::vector<std::pair<int, std::u16string>> SystemLog() { return TheState().systemLog; }

}  // namespace headless

using headless::TheState;

void WriteSystemLog(LogPriority priority, const std::u16string& text) {
    TheState().systemLog.push_back({int(priority), text});
}

}  // namespace nilo
