/*
 * Carries out one requested attempt, such as opening a file or starting a program, and returns 0
 * or an error number as text. Probe splits the request and runs Try either on the calling thread
 * or on a GLib pool thread, where limits set per thread may differ. The Attempt carries the
 * request there and the result back.
 */
#include "platform/gtk/media/probe.h"

#include "platform/gtk/media/descriptor.h"

#include <glib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <sstream>

namespace nilo::media {

namespace {

struct Attempt {
    std::string what, path;
    // Stays -1 when the attempt never ran, as when no pool could be made.
    int error = -1;
};

// 0 when done, else errno.
int Try(const std::string& what, const std::string& path) {
    if (what == "read" || what == "write") {
        // Opening is the whole attempt: a write creates a missing file but puts nothing in it.
        const int flags = what == "read" ? O_RDONLY : O_WRONLY | O_CREAT;
        Descriptor file(::open(path.c_str(), flags | O_CLOEXEC, 0600));
        return file ? 0 : errno;
    }
    if (what == "truncate") return ::truncate(path.c_str(), 0) == 0 ? 0 : errno;
    if (what == "exec") {
        const pid_t child = ::fork();
        if (child < 0) return errno;
        if (child == 0) {
            ::execl(path.c_str(), path.c_str(), "-c", "exit 0", static_cast<char*>(nullptr));
            ::_exit(errno);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child exits with execl's errno, so a refusal with EPERM comes back as 1; a child
        // ended by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (what == "ptrace") {
        // A child of its own, which even Yama's strictest usual setting
        // lets a process trace: only the filter refuses it.
        const pid_t child = ::fork();
        if (child < 0) return errno;
        if (child == 0) {
            for (;;) ::pause();
        }
        // Kept before kill and waitpid, which may change errno.
        const int traced = ::ptrace(PTRACE_SEIZE, child, nullptr, nullptr) == 0 ? 0 : errno;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return traced;
    }
#if defined(__x86_64__)
    if (what == "x32") {
        // getpid as the x32 ABI numbers it.
        constexpr long kX32 = 0x40000000;
        return ::syscall(kX32 | SYS_getpid) >= 0 ? 0 : errno;
    }
#endif
    return EINVAL;
}

void TryOnPool(gpointer data, gpointer) {
    auto* attempt = static_cast<Attempt*>(data);
    attempt->error = Try(attempt->what, attempt->path);
}

struct PoolFree {
    // Waits for the attempt to finish.
    void operator()(GThreadPool* pool) const { g_thread_pool_free(pool, FALSE, TRUE); }
};

}  // namespace

std::string Probe(const std::string& request) {
    std::istringstream words(request);
    std::string where;
    Attempt attempt;
    words >> where >> attempt.what;
    // The rest of the line, so a path may hold spaces: "pool read /tmp/a b" gives "/tmp/a b".
    std::getline(words >> std::ws, attempt.path);
    if (where == "pool") {
        // Freed at the end of this block, which waits for the thread, so attempt outlives its use
        // and its error is set before it is read below.
        std::unique_ptr<GThreadPool, PoolFree> pool(g_thread_pool_new(TryOnPool, nullptr, 1, FALSE, nullptr));
        if (pool) g_thread_pool_push(pool.get(), &attempt, nullptr);
    } else {
        attempt.error = Try(attempt.what, attempt.path);
    }
    return std::to_string(attempt.error);
}

}  // namespace nilo::media
