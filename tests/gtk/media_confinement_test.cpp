// The media process confined by the kernel, proved from inside it: the test
// build of the program (nilo-vod-media-probe, the same sources with a
// "probe" verb) is started as the kiosk starts a film's process, and asked
// to do what a broken film might try. The seat's own folder is stood in for
// by one the test makes, outside what the process is granted.
#include "platform/gtk/media/channel.h"
#include "platform/gtk/media/probe.h"
#include "platform/gtk/media/protocol.h"
#include "tests/gtk/loopback_server.h"

#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nilo::media {
namespace {

// Generous: a slow machine must not fail a test, and passing ones never wait.
constexpr int kTimeoutMs = 20000;

long LandlockAbi() { return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION); }

// A media process on descriptor 3 of a channel, as the kiosk starts it;
// killed and reaped when the test is done with it.
class MediaProcess {
public:
    explicit MediaProcess(const char* program) {
        int sockets[2];
        if (!MakeSocketPair(sockets)) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (sockets[1] == 3) ::fcntl(3, F_SETFD, 0);
            else ::dup2(sockets[1], 3);
            ::execl(program, program, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(sockets[1]);
        m_channel = std::make_unique<Channel>(sockets[0]);
    }
    ~MediaProcess() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    MediaProcess(const MediaProcess&) = delete;
    MediaProcess& operator=(const MediaProcess&) = delete;

    bool Alive() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    void Send(const std::string& verb, const std::string& rest = {}) { m_channel->Send(verb, rest); }

    // The next message of one of these verbs; what comes before it is kept
    // in Heard(). Nothing when the process ends or stays silent too long.
    std::optional<Message> Await(const std::vector<std::string>& verbs) {
        for (;;) {
            pollfd readable{m_channel->Socket(), POLLIN, 0};
            if (::poll(&readable, 1, kTimeoutMs) != 1) return std::nullopt;
            std::optional<Message> message = m_channel->Receive();
            if (!message) return std::nullopt;
            if (message->fd >= 0) ::close(message->fd);
            for (const std::string& verb : verbs) {
                if (message->verb == verb) return message;
            }
            m_heard.push_back(message->verb + " " + message->rest);
        }
    }
    const std::vector<std::string>& Heard() const { return m_heard; }

private:
    pid_t m_pid = -1;
    std::unique_ptr<Channel> m_channel;
    std::vector<std::string> m_heard;
};

// A folder of the test's, removed with it.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/nilo-seat-XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) m_path = made;
    }
    ~Folder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(MediaConfinementTest, RefusesWhatAFilmNeverNeedsAndPlaysOn) {
    const long abi = LandlockAbi();
    if (abi < 1 || ::prctl(PR_GET_SECCOMP) < 0) GTEST_SKIP() << "this kernel has no Landlock or no seccomp";

    Folder seat;
    ASSERT_FALSE(seat.Path().empty());
    const std::string settings = seat.Path() + "/config.ini";
    std::ofstream(settings) << "[Seat]\nvolume=50\n";
    const std::string clip = seat.Path() + "/clip.webm";
    const std::string make = "gst-launch-1.0 -q videotestsrc num-buffers=25 ! video/x-raw,width=320,height=240,"
                             "framerate=25/1 ! videoconvert ! vp8enc ! webmmux ! filesink location='" + clip + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string film = Contents(clip);
    gtk::LoopbackServer server([&film](const std::string&) -> std::optional<std::string> {
        return "HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nContent-Length: " + std::to_string(film.size()) +
               "\r\nConnection: close\r\n\r\n" + film;
    });
    const std::string elsewhere = "/tmp/nilo-confined-" + std::to_string(::getpid());
    // The runtime folder, where a seat's service shows the seat's settings.
    const std::string runtime = seat.Path() + "/run";
    std::filesystem::create_directories(runtime + "/settings");
    std::filesystem::create_directories(runtime + "/pulse");
    std::ofstream(runtime + "/settings/config.ini") << "[CONFIG]\n";
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string keptRuntime = oldRuntime ? oldRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    MediaProcess media(NILO_MEDIA_PROBE_PROGRAM);
    if (oldRuntime) ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(media.Await({say::kReady})) << "the process never said it was ready";
    for (const std::string& heard : media.Heard())
        EXPECT_NE(heard.rfind(say::kUnconfined, 0), 0u) << "on a kernel that has both: " << heard;

    struct Case {
        const char* what;
        std::string path;
        int refusal;      // errno expected; 0: still reached
        long needsAbi;    // the Landlock version that refuses it
    };
    const Case cases[] = {
        {"read", settings, EACCES, 1},
        {"read", runtime + "/settings/config.ini", EACCES, 1},
        {"write", settings, EACCES, 1},
        {"write", seat.Path() + "/VOD.log", EACCES, 1},
        {"write", elsewhere, EACCES, 1},
        {"truncate", settings, EACCES, 3},
        {"exec", "/bin/sh", EPERM, 0},
        {"ptrace", "", EPERM, 0},
#if defined(__x86_64__)
        {"x32", "", EPERM, 0},
#endif
        // What films need is still there, so the refusals above are the
        // kernel's and not the probe's.
        {"read", "/etc/ld.so.cache", 0, 0},
        {"read", "/usr/share", 0, 0},
        {"read", runtime + "/pulse", 0, 0},
    };
    // On the process's own loop, and on a pool thread as GStreamer's
    // streaming threads are started.
    for (const char* where : {"main", "pool"}) {
        for (const Case& c : cases) {
            if (abi < c.needsAbi) continue;
            const std::string request = std::string(where) + " " + c.what + " " + c.path;
            media.Send(kProbe, request);
            std::optional<Message> answer = media.Await({kProbed});
            ASSERT_TRUE(answer) << request << ": no answer";
            EXPECT_EQ(answer->rest, std::to_string(c.refusal)) << request;
        }
    }
    EXPECT_EQ(Contents(settings), "[Seat]\nvolume=50\n");
    EXPECT_FALSE(std::filesystem::exists(seat.Path() + "/VOD.log"));
    std::error_code ignored;
    EXPECT_FALSE(std::filesystem::remove(elsewhere, ignored)) << "written outside";
    ASSERT_TRUE(media.Alive());

    // And it still plays a film from the web.
    media.Send(say::kOpen, server.Url("/clip.webm"));
    std::optional<Message> picture = media.Await({say::kFrame, say::kFailed});
    ASSERT_TRUE(picture) << "no picture";
    EXPECT_EQ(picture->verb, say::kFrame) << picture->rest;
    EXPECT_TRUE(media.Alive());
}

TEST(MediaConfinementTest, TheShippedProgramHasNoProbe) {
    MediaProcess media(NILO_MEDIA_PROGRAM);
    ASSERT_TRUE(media.Await({say::kReady}));
    media.Send(kProbe, "main read /etc/ld.so.cache");
    // Messages are handled in turn: the film's refusal comes after whatever
    // the probe would have said.
    media.Send(say::kOpen, "file:///etc/ld.so.cache");
    std::optional<Message> answer = media.Await({kProbed, say::kFailed});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->verb, say::kFailed);
}

}  // namespace
}  // namespace nilo::media
