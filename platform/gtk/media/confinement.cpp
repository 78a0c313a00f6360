#include "platform/gtk/media/confinement.h"

#include "platform/gtk/media/descriptor.h"

#include <glib.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

namespace nilo::media {

namespace {

// Landlock's rights, by the kernel version (ABI) that brought them; the later
// ones are newer than the system headers the seat is built with.
constexpr uint64_t kFilesFirstAbi = (1ULL << 13) - 1;  // execute .. make-sym
constexpr uint64_t kRefer = 1ULL << 13;                // ABI 2
constexpr uint64_t kTruncate = 1ULL << 14;             // ABI 3
constexpr uint64_t kBindTcp = 1ULL << 0;               // ABI 4, a network right
constexpr uint64_t kScopeAbstractSockets = 1ULL << 0;  // ABI 6
constexpr uint64_t kScopeSignals = 1ULL << 1;          // ABI 6

constexpr uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// Programs and libraries; starting one is refused by the system call filter
// once set-up is done (GStreamer may start its plugin scanner before).
constexpr uint64_t kReadExecute = kRead | LANDLOCK_ACCESS_FS_EXECUTE;
constexpr uint64_t kDevice = kRead | LANDLOCK_ACCESS_FS_WRITE_FILE | kTruncate;
// What a rule may grant on a file that is not a folder.
constexpr uint64_t kFileRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE | kTruncate;

// The ruleset's attributes as the newest kernels take them; an older kernel
// reads the start and requires the rest be zero.
struct RulesetAttributes {
    uint64_t handledFiles;
    uint64_t handledNetwork;
    uint64_t scoped;
};

struct Grant {
    const char* path;
    uint64_t access;
};

// Only what GStreamer, its plugins and the libraries under them read while a
// film plays. /etc by the parts they read, so that the seat's own settings
// (/etc/nilo-vod) are not among them; nothing of /var, /home or /tmp.
constexpr Grant kGrants[] = {
    {"/usr", kReadExecute},
    {"/lib", kReadExecute},
    {"/lib64", kReadExecute},
    {"/lib32", kReadExecute},
    {"/libx32", kReadExecute},
    {"/etc/ld.so.cache", kRead},
    {"/etc/ssl", kRead},
    {"/etc/ca-certificates", kRead},
    {"/etc/gnutls", kRead},
    {"/etc/pkcs11", kRead},
    {"/etc/crypto-policies", kRead},
    {"/etc/fonts", kRead},
    {"/var/cache/fontconfig", kRead},
    {"/etc/alsa", kRead},
    {"/etc/asound.conf", kRead},
    {"/etc/pulse", kRead},
    {"/etc/machine-id", kRead},
    {"/etc/libva.conf", kRead},
    {"/etc/drirc", kRead},
    {"/etc/localtime", kRead},
    {"/etc/timezone", kRead},
    {"/etc/passwd", kRead},
    {"/etc/group", kRead},
    {"/etc/nsswitch.conf", kRead},
    {"/etc/gai.conf", kRead},
    {"/etc/host.conf", kRead},
    {"/etc/hosts", kRead},
    {"/etc/resolv.conf", kRead},
    {"/etc/services", kRead},
    {"/etc/protocols", kRead},
    {"/proc/self", kRead},
    {"/proc/cpuinfo", kRead},
    {"/proc/filesystems", kRead},
    {"/proc/meminfo", kRead},
    {"/sys", kRead},
    {"/dev/urandom", kRead},
    {"/dev/random", kRead},
    {"/dev/null", kDevice},
    {"/dev/dri", kDevice},
    {"/dev/snd", kDevice},
};

long CreateRuleset(const RulesetAttributes* attributes, size_t size, uint32_t flags) {
    return ::syscall(SYS_landlock_create_ruleset, attributes, size, flags);
}

// Grants access beneath path (or to the file itself) where the seat has it.
void Allow(int ruleset, const std::string& path, uint64_t access, uint64_t handled) {
    Descriptor target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat status {};
    if (!target || ::fstat(target.Get(), &status) != 0) return;
    if (!S_ISDIR(status.st_mode)) access &= kFileRights;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = access & handled;
    rule.parent_fd = target.Get();
    ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
}

// The threads of this process but the caller: a limit set now would not
// hold for them.
bool OtherThreadsRun() {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error), end;
    if (error) return true;
    int count = 0;
    for (; tasks != end; tasks.increment(error)) ++count;
    return error || count != 1;
}

// The system calls refused. A deny list rather than an allow list: what
// GStreamer's threads, the VA-API drivers and PulseAudio's client call changes
// with every library update, and a call missing from an allow list would stop
// a film; none of these is needed to play one. Calls this libseccomp does not
// know are skipped.
constexpr const char* kRefusedCalls[] = {
    // Starting programs, or reading and changing other processes.
    "execve", "execveat", "uselib", "ptrace", "process_vm_readv", "process_vm_writev", "process_madvise",
    "pidfd_getfd",
    // Namespaces and mounts.
    "unshare", "setns", "mount", "umount", "umount2", "pivot_root", "chroot", "open_tree", "move_mount",
    "fsopen", "fsconfig", "fsmount", "fspick", "mount_setattr",
    // Files by handle, past the folder limits.
    "open_by_handle_at", "name_to_handle_at",
    // The kernel's administration.
    "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module", "create_module",
    "query_module", "get_kernel_syms", "bpf", "perf_event_open", "keyctl", "add_key", "request_key",
    "userfaultfd", "io_uring_setup", "io_uring_enter", "io_uring_register", "swapon", "swapoff", "reboot",
    "settimeofday", "clock_settime", "clock_adjtime", "adjtimex", "acct", "quotactl", "quotactl_fd",
    "sethostname", "setdomainname", "syslog", "iopl", "ioperm", "vhangup", "lookup_dcookie", "nfsservctl",
    "_sysctl", "fanotify_init", "vm86", "vm86old",
    // Who the process is.
    "setuid", "setgid", "setreuid", "setregid", "setresuid", "setresgid", "setfsuid", "setfsgid", "setgroups",
    "capset"};

// New namespaces asked of clone(); clone3 hides its flags in memory a filter
// cannot read, so it is answered as unknown and the C library falls back to
// clone.
constexpr uint64_t kNamespaceFlags[] = {CLONE_NEWUSER, CLONE_NEWNS,  CLONE_NEWNET,   CLONE_NEWPID,
                                        CLONE_NEWIPC,  CLONE_NEWUTS, CLONE_NEWCGROUP};

struct FilterRelease {
    void operator()(void* filter) const { seccomp_release(filter); }
};

}  // namespace

std::string LimitFiles() {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::string("no new privileges: ") + std::strerror(errno);
    const long abi = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) return std::string("landlock: ") + std::strerror(errno);
    if (OtherThreadsRun()) return "landlock: other threads already run";

    RulesetAttributes attributes{};
    attributes.handledFiles = kFilesFirstAbi | (abi >= 2 ? kRefer : 0) | (abi >= 3 ? kTruncate : 0);
    // No TCP port listened on; the film is fetched, so connecting stays open.
    if (abi >= 4) attributes.handledNetwork = kBindTcp;
    // Neither signals to the kiosk nor abstract sockets (the X server's, a
    // session bus's) outside this process.
    if (abi >= 6) attributes.scoped = kScopeAbstractSockets | kScopeSignals;
    Descriptor ruleset(int(CreateRuleset(&attributes, sizeof attributes, 0)));
    if (!ruleset) return std::string("landlock ruleset: ") + std::strerror(errno);

    for (const Grant& grant : kGrants) Allow(ruleset.Get(), grant.path, grant.access, attributes.handledFiles);
    // PulseAudio's folder and the user's settings for its client (a socket is
    // connected to without a right of its own), and GStreamer's registry.
    // Not the rest of the runtime folder: a seat's service shows the seat's
    // settings there.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    const std::string runtimeFolder = runtime ? runtime : "/run/user/" + std::to_string(::getuid());
    Allow(ruleset.Get(), runtimeFolder + "/pulse", kRead, attributes.handledFiles);
    Allow(ruleset.Get(), std::string(g_get_user_config_dir()) + "/pulse", kRead, attributes.handledFiles);
    const char* registry = g_getenv("GST_REGISTRY_1_0");
    if (!registry) registry = g_getenv("GST_REGISTRY");
    if (registry) Allow(ruleset.Get(), registry, kRead, attributes.handledFiles);
    const std::string cache = std::string(g_get_user_cache_dir()) + "/gstreamer-1.0";
    Allow(ruleset.Get(), cache, kRead, attributes.handledFiles);
    // The desktop's proxy settings, as the kiosk's pages are fetched by them;
    // dconf's client maps a flag file of its own folder to learn when they
    // change: the one place written but devices.
    Allow(ruleset.Get(), "/etc/dconf", kRead, attributes.handledFiles);
    Allow(ruleset.Get(), std::string(g_get_user_config_dir()) + "/dconf", kRead, attributes.handledFiles);
    Allow(ruleset.Get(), std::string(g_get_user_runtime_dir()) + "/dconf", kDevice | LANDLOCK_ACCESS_FS_MAKE_REG,
          attributes.handledFiles);

    if (::syscall(SYS_landlock_restrict_self, ruleset.Get(), 0) != 0)
        return std::string("landlock restrict: ") + std::strerror(errno);
    return {};
}

std::string RefuseSystemCalls() {
    std::unique_ptr<void, FilterRelease> filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter) return "seccomp: no filter";
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    // Calls of another ABI (i386 or x32 on x86_64) are refused whole: the
    // filter knows only the native numbers.
    seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, refuse);
    // Every thread GStreamer has started so far, not only this one.
    if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0) return "seccomp: not for every thread";

    for (const char* name : kRefusedCalls) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call != __NR_SCMP_ERROR && seccomp_rule_add(filter.get(), refuse, call, 0) != 0)
            return std::string("seccomp: cannot refuse ") + name;
    }
    // personality() only asked what it is.
    const scmp_arg_cmp asking{0, SCMP_CMP_NE, 0xffffffffULL, 0};
    int failed = seccomp_rule_add_array(filter.get(), refuse, SCMP_SYS(personality), 1, &asking);
    for (uint64_t flag : kNamespaceFlags) {
        const scmp_arg_cmp withFlag{0, SCMP_CMP_MASKED_EQ, flag, flag};
        failed |= seccomp_rule_add_array(filter.get(), refuse, SCMP_SYS(clone), 1, &withFlag);
    }
    failed |= seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    if (failed) return "seccomp: cannot refuse personality or namespaces";

    const int loaded = seccomp_load(filter.get());
    if (loaded != 0) return std::string("seccomp: ") + std::strerror(-loaded);
    return {};
}

}  // namespace nilo::media
