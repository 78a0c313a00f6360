// No service manager to tell: a Windows seat's shell (Shell Launcher)
// watches the process, not its loop.
#include "platform/service_manager.h"

#include <cstdint>

namespace nilo {

void AdoptServiceManager() {}
void NotifyServiceReady() {}
uint64_t ServiceWatchdogPeriod() { return 0; }
void NotifyServiceAlive() {}

}  // namespace nilo
