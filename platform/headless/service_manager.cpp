// The headless machine has no service manager; it counts what it was told.
#include "platform/headless/state.h"
#include "platform/service_manager.h"

namespace nilo {

namespace headless {

int ServiceReadyNotifications() { return TheState().serviceReady; }

}  // namespace headless

using headless::TheState;

void AdoptServiceManager() {}
void NotifyServiceReady() { ++TheState().serviceReady; }
uint64_t ServiceWatchdogPeriod() { return 0; }
void NotifyServiceAlive() {}

}  // namespace nilo
