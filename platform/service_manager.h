// The service manager that started the kiosk (systemd on a Linux seat): it is
// told when the kiosk is up, and, while its main loop runs, that it is alive,
// so that a kiosk that stalls is restarted. Without one (a desktop, the
// tests, Windows) nothing is sent.
#pragma once
#include "platform/wintypes.h"

#include <cstdint>

namespace nilo {

// Takes the service manager's address and watchdog from the environment, and
// out of it, so that no process the kiosk starts (a page's) can speak for
// the kiosk. Called once at start, before any other process is started.
void AdoptServiceManager();

// The kiosk's window is made and its first opening of the portal under way.
void NotifyServiceReady();

// How often the main loop must say it is alive, in milliseconds: half the
// service manager's watchdog interval; 0 when no watchdog watches.
uint64_t ServiceWatchdogPeriod();
// The main loop is alive.
void NotifyServiceAlive();

// Posted to the main window when the service manager asks the kiosk to start
// again (systemctl reload: new settings or a new program are in place). The
// kiosk ends itself when nobody is at the seat; the service starts it again.
constexpr UINT WM_SERVICE_RESTART = 0x8000 /* WM_APP */ + 0x52;

}  // namespace nilo
