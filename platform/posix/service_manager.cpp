// systemd's notification protocol without its library: one datagram with
// "READY=1" or "WATCHDOG=1" to the socket NOTIFY_SOCKET names (a path, or
// with a leading '@' a name in the abstract namespace).
#include "platform/posix/fd.h"
#include "platform/service_manager.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nilo {

namespace {

// What AdoptServiceManager took from the environment.
struct ServiceManager {
    std::string socket;
    uint64_t period = 0;
};
ServiceManager& Adopted() {
    static ServiceManager manager;
    return manager;
}

uint64_t WatchdogPeriod() {
    const char* usec = std::getenv("WATCHDOG_USEC");
    if (!usec || !std::getenv("NOTIFY_SOCKET")) return 0;
    // A watchdog meant for another process of the service is not ours.
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid && std::strtoll(pid, nullptr, 10) != ::getpid()) return 0;
    char* end = nullptr;
    const unsigned long long microseconds = std::strtoull(usec, &end, 10);
    if (end == usec || *end || microseconds == 0) return 0;
    return std::max<uint64_t>(microseconds / 2000, 1);
}

void Notify(const char* state) {
    const char* socketName = Adopted().socket.c_str();
    if (socketName[0] != '/' && socketName[0] != '@') return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(socketName);
    if (length >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketName, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
    posix::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    // Never blocks the kiosk: a manager that does not read loses the message.
    ::sendto(fd.Get(), state, std::strlen(state), MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&address), socklen_t(offsetof(sockaddr_un, sun_path) + length));
}

}  // namespace

void AdoptServiceManager() {
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    Adopted() = ServiceManager{socketName ? socketName : "", WatchdogPeriod()};
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) ::unsetenv(name);
}

void NotifyServiceReady() { Notify("READY=1"); }

uint64_t ServiceWatchdogPeriod() { return Adopted().period; }

void NotifyServiceAlive() { Notify("WATCHDOG=1"); }

}  // namespace nilo
