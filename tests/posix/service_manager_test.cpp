// The service manager's notifications, received by a socket of the test's
// own standing in for systemd.
#include "platform/posix/fd.h"
#include "platform/service_manager.h"
#include "tests/posix/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace nilo::test {
namespace {

// Sets the environment for one test and puts it back after.
class Environment {
public:
    void Set(const char* name, const std::string& value) {
        // Must come before setenv, or the test's own value would be saved as the old one.
        Remember(name);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Remember(name);
        unsetenv(name);
    }
    // Restores what was there before the first change, even if the code under test has removed the
    // variable itself in the meantime.
    ~Environment() {
        for (const auto& [name, value] : m_saved) {
            if (value.first) setenv(name.c_str(), value.second.c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    void Remember(const char* name) {
        // Only the first change of a name saves anything. A test may set the same name several
        // times, and a later save would replace the original with the test's own value.
        if (m_saved.count(name)) return;
        const char* now = getenv(name);
        // The flag tells an unset variable from an empty one; the text falls back to "" because a
        // string cannot be built from a null pointer.
        m_saved[name] = {now != nullptr, now ? now : ""};
    }
    std::map<std::string, std::pair<bool, std::string>> m_saved;
};

// A datagram socket bound at name: a path, or '@' and an abstract name.
class Manager {
public:
    explicit Manager(const std::string& name) : m_fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        // An abstract address starts with a zero byte; the '@' is only how it is written in text.
        if (name[0] == '@') address.sun_path[0] = '\0';
        // The length counts just the bytes of the name. In an abstract address every byte counted
        // belongs to the name, so trailing zeros would bind a different one.
        m_bound = bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&address),
                       socklen_t(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
    }
    bool Bound() const { return m_bound; }
    // The next message, or "" when none comes within a second.
    std::string Receive() {
        pollfd p{m_fd.Get(), POLLIN, 0};
        if (poll(&p, 1, 1000) != 1) return "";
        char buffer[256];
        // One recv takes one datagram, so two notifications sent in a row never run together.
        const ssize_t n = recv(m_fd.Get(), buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, size_t(n)) : "";
    }

private:
    posix::UniqueFd m_fd;
    bool m_bound = false;
};

TEST(ServiceNotify, ReadyAndAliveReachTheManagersSocket) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // The process id keeps test runs at the same time from binding the same abstract name, which
    // no private folder separates.
    const std::string abstractName = "@nilo-notify-test-" + std::to_string(getpid());
    for (const std::string& name : {dir.Path("notify"), abstractName}) {
        SCOPED_TRACE(name);
        Manager manager(name);
        ASSERT_TRUE(manager.Bound());
        Environment env;
        env.Set("NOTIFY_SOCKET", name);
        // Has to follow the setting of the variable: it takes the address over and removes it from
        // the environment, and the notifications below go to the address adopted here.
        AdoptServiceManager();
        EXPECT_EQ(getenv("NOTIFY_SOCKET"), nullptr) << "no process the kiosk starts inherits it";
        NotifyServiceReady();
        EXPECT_EQ(manager.Receive(), "READY=1");
        NotifyServiceAlive();
        EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
    }
}

TEST(ServiceNotify, WithoutAManagerNothingIsSentAndNothingFails) {
    TempDir dir;
    // This socket is bound but never named in the environment. Its silence at the end shows that
    // nothing was sent to it.
    Manager manager(dir.Path("notify"));
    Environment env;
    for (const char* socketName : {"", "relative/path", "/nonexistent/socket"}) {
        SCOPED_TRACE(socketName);
        // The empty entry stands for a variable that is not set at all.
        if (*socketName) env.Set("NOTIFY_SOCKET", socketName);
        else env.Unset("NOTIFY_SOCKET");
        AdoptServiceManager();
        NotifyServiceReady();
        NotifyServiceAlive();
    }
    // Waits out the full second, as silence can only be told by the time limit.
    EXPECT_EQ(manager.Receive(), "");
}

TEST(ServiceNotify, TheWatchdogIsFedAtHalfItsInterval) {
    struct Case {
        const char* socket;
        const char* usec;
        const char* pid;  // "self" for this process
        // In milliseconds, while usec is in microseconds: 30000000 is 30000 ms, and half of that
        // is 15000. 0 means there is nothing to feed. For 1000, half of 1 ms would round down to
        // 0, so 1 is expected.
        uint64_t period;
    };
    const Case cases[] = {
        {"/run/notify", "30000000", nullptr, 15000},
        {"/run/notify", "30000000", "self", 15000},
        {"/run/notify", "30000000", "1", 0},  // the watchdog of another process
        {nullptr, "30000000", nullptr, 0},    // no manager to feed
        {"/run/notify", nullptr, nullptr, 0},
        {"/run/notify", "0", nullptr, 0},
        {"/run/notify", "30s", nullptr, 0},
        {"/run/notify", "", nullptr, 0},
        {"/run/notify", "1000", nullptr, 1},  // never 0 ms, which would spin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.socket ? c.socket : "-") + " " + (c.usec ? c.usec : "-") + " " +
                     (c.pid ? c.pid : "-"));
        // Made anew for each case, so one case's variables are put back before the next sets its
        // own.
        Environment env;
        if (c.socket) env.Set("NOTIFY_SOCKET", c.socket);
        else env.Unset("NOTIFY_SOCKET");
        if (c.usec) env.Set("WATCHDOG_USEC", c.usec);
        else env.Unset("WATCHDOG_USEC");
        // The real process id is known only at run time, so the table holds a word in its place.
        if (c.pid) env.Set("WATCHDOG_PID", std::string(c.pid) == "self" ? std::to_string(getpid()) : c.pid);
        else env.Unset("WATCHDOG_PID");
        AdoptServiceManager();
        EXPECT_EQ(ServiceWatchdogPeriod(), c.period);
        // The variable is gone whether or not its value could be used.
        EXPECT_EQ(getenv("WATCHDOG_USEC"), nullptr);
    }
}

}  // namespace
}  // namespace nilo::test
