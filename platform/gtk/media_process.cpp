#include "platform/gtk/media_process.h"

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/media/protocol.h"

#include <glib-unix.h>
#include <unistd.h>

#include <string>

namespace nilo::gtk {

namespace {

constexpr const char* kProgramName = "nilo-vod-media";
constexpr int kChannelDescriptor = 3;
// A spare that has said nothing for this long is not given a film. Before a
// process is up (loading its plugins, on a busy seat) it is given longer.
constexpr gint64 kLongestSpareSilenceUs = 3 * G_USEC_PER_SEC;
constexpr gint64 kLongestStartUs = 20 * G_USEC_PER_SEC;
// A spare nobody took in this long is ended: the visitor it was started for
// has gone, and a seat nobody sits at keeps no film process idle.
constexpr guint kSpareKeptSeconds = 10 * 60;
// More held than a process that reads at all ever leaves unread: with a
// setting held once, only commands and released pictures add up.
constexpr size_t kMostHeld = 256;

// What only its last asking counts for.
bool LastAskedWins(const std::string& verb) {
    using namespace media::say;
    return verb == kVolume || verb == kMute || verb == kShowSubtitles || verb == kSeek;
}

// Beside the kiosk's own program, as the package installs it; else where the
// build made it (a test's copy of the kiosk runs from a folder of its own).
std::string ProgramPath() {
    GText self(g_file_read_link("/proc/self/exe", nullptr));
    if (self) {
        GText folder(g_path_get_dirname(self.get()));
        GText beside(g_build_filename(folder.get(), kProgramName, nullptr));
        if (g_file_test(beside.get(), G_FILE_TEST_IS_EXECUTABLE)) return beside.get();
    }
#ifdef NILO_MEDIA_PROGRAM
    if (g_file_test(NILO_MEDIA_PROGRAM, G_FILE_TEST_IS_EXECUTABLE)) return NILO_MEDIA_PROGRAM;
#endif
    return {};
}

std::unique_ptr<MediaProcess>& Spare() {
    static std::unique_ptr<MediaProcess> spare;
    return spare;
}

// The timer that ends the spare unused; 0 when there is none.
guint& SpareExpiry() {
    static guint expiry = 0;
    return expiry;
}

void ForgetSpareExpiry() {
    if (SpareExpiry()) g_source_remove(SpareExpiry());
    SpareExpiry() = 0;
}

gboolean OnSpareUnused(gpointer) {
    SpareExpiry() = 0;
    Spare().reset();
    return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<MediaProcess> MediaProcess::Start() {
    const std::string program = ProgramPath();
    int sockets[2];
    if (program.empty() || !media::MakeSocketPair(sockets)) return nullptr;
    GPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
    g_subprocess_launcher_take_fd(launcher.get(), sockets[1], kChannelDescriptor);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawn(launcher.get(), &error, program.c_str(), nullptr);
    GErrorPtr failure(error);
    if (!process) {
        ::close(sockets[0]);
        return nullptr;
    }
    std::unique_ptr<MediaProcess> started(new MediaProcess);
    started->m_process = process;
    started->m_channel = std::make_unique<media::Channel>(sockets[0], true);
    started->m_running = true;
    started->m_lastHeard = g_get_monotonic_time();
    started->m_watch = g_unix_fd_add(sockets[0], GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable, started.get());
    return started;
}

MediaProcess::~MediaProcess() { End(); }

bool MediaProcess::Answering(gint64 longestSilenceUs) const {
    const gint64 quiet = g_get_monotonic_time() - m_lastHeard;
    return m_running && quiet <= (m_ready ? longestSilenceUs : kLongestStartUs);
}

void MediaProcess::Listen(MessageHandler message, std::function<void()> ended) {
    m_message = std::move(message);
    m_ended = std::move(ended);
}

bool MediaProcess::Send(const std::string& verb, const std::string& rest) {
    using Delivery = media::Channel::Delivery;
    if (!m_running) return false;
    const Delivery delivery = m_held.empty() ? m_channel->Deliver(verb, rest) : Delivery::Full;
    if (delivery == Delivery::Sent) return true;
    if (delivery == Delivery::Full) Hold(verb, rest);
    if (delivery == Delivery::Broken || m_held.size() > kMostHeld) {
        Ended();
        return false;
    }
    if (!m_heldWatch) m_heldWatch = g_unix_fd_add(m_channel->Socket(), G_IO_OUT, OnWritable, this);
    return true;
}

void MediaProcess::Hold(const std::string& verb, const std::string& rest) {
    if (LastAskedWins(verb))
        for (auto& held : m_held)
            if (held.first == verb) {
                held.second = rest;
                return;
            }
    m_held.emplace_back(verb, rest);
}

gboolean MediaProcess::OnWritable(gint, GIOCondition, gpointer data) {
    using Delivery = media::Channel::Delivery;
    auto* self = static_cast<MediaProcess*>(data);
    while (!self->m_held.empty()) {
        const Delivery delivery = self->m_channel->Deliver(self->m_held.front().first, self->m_held.front().second);
        if (delivery == Delivery::Full) return G_SOURCE_CONTINUE;
        if (delivery == Delivery::Broken) {
            self->m_heldWatch = 0;
            self->Ended();  // may end this object
            return G_SOURCE_REMOVE;
        }
        self->m_held.pop_front();
    }
    self->m_heldWatch = 0;
    return G_SOURCE_REMOVE;
}

void MediaProcess::End() {
    m_ended = nullptr;
    m_message = nullptr;
    if (m_watch) g_source_remove(m_watch);
    m_watch = 0;
    if (m_heldWatch) g_source_remove(m_heldWatch);
    m_heldWatch = 0;
    m_held.clear();
    if (m_process) {
        g_subprocess_force_exit(m_process);
        // Reaped in the background: nobody waits for a film's process.
        g_subprocess_wait_async(m_process, nullptr, nullptr, nullptr);
        g_object_unref(m_process);
        m_process = nullptr;
    }
    m_running = false;
}

void MediaProcess::Ended() {
    std::function<void()> ended = std::move(m_ended);
    End();
    if (ended) ended();
}

gboolean MediaProcess::OnReadable(gint, GIOCondition condition, gpointer data) {
    auto* self = static_cast<MediaProcess*>(data);
    if (condition & G_IO_IN) {
        if (std::optional<media::Message> message = self->m_channel->Receive()) {
            self->m_lastHeard = g_get_monotonic_time();
            if (message->verb == media::say::kReady) self->m_ready = true;
            // Held here: hearing it may end the process, and this with it.
            if (MessageHandler handler = self->m_message) handler(*message);
            else if (message->fd >= 0) ::close(message->fd);
            return G_SOURCE_CONTINUE;
        }
    }
    self->m_watch = 0;
    self->Ended();
    return G_SOURCE_REMOVE;
}

std::unique_ptr<MediaProcess> TakeMediaProcess() {
    ForgetSpareExpiry();
    std::unique_ptr<MediaProcess> process = std::move(Spare());
    if (!process || !process->Answering(kLongestSpareSilenceUs)) process = MediaProcess::Start();
    return process;
}

void PrepareMediaProcess() {
    if (!Spare() || !Spare()->Answering(kLongestSpareSilenceUs)) Spare() = MediaProcess::Start();
    // Counted from the last asking: a visitor still pointing at links keeps it.
    ForgetSpareExpiry();
    if (Spare()) SpareExpiry() = g_timeout_add_seconds(kSpareKeptSeconds, OnSpareUnused, nullptr);
}

}  // namespace nilo::gtk
