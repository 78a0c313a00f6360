// The kiosk's end of a media process (nilo-vod-media): one process a film,
// started ahead so that it is ready when the film is asked for, and ended
// when the film is left. What the process says arrives on the main loop;
// a process that ends or stops reading is only a film lost. One slow to read
// (a busy seat) has what it is told held until it reads.
#pragma once

#include "platform/gtk/media/channel.h"

#include <gio/gio.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace nilo::gtk {

class MediaProcess {
public:
    using MessageHandler = std::function<void(const media::Message&)>;

    // Starts one; null when the program beside the kiosk cannot be started.
    static std::unique_ptr<MediaProcess> Start();
    ~MediaProcess();
    MediaProcess(const MediaProcess&) = delete;
    MediaProcess& operator=(const MediaProcess&) = delete;

    // Who hears what the process says, and that it ended (or was ended).
    void Listen(MessageHandler message, std::function<void()> ended);
    // Said up: its plugins are loaded, a film may be given to it.
    bool Ready() const { return m_ready; }
    bool Running() const { return m_running; }
    // Running, and heard from within longestSilenceUs (once up, it says it
    // is alive every second; while it loads its plugins it is given longer):
    // a process stopped or stuck is no process to give or keep a film.
    bool Answering(gint64 longestSilenceUs) const;
    // Sent, or held until the process reads (a setting or a seek asked
    // again meanwhile is held once, as last asked). False when the process
    // cannot take it (gone, or holding more than it ever reads): it is then
    // ended.
    bool Send(const std::string& verb, const std::string& rest = {});
    // Ends the process at once; the ended handler is not told.
    void End();

private:
    MediaProcess() = default;
    static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
    static gboolean OnWritable(gint fd, GIOCondition condition, gpointer self);
    void Hold(const std::string& verb, const std::string& rest);
    void Ended();

    GSubprocess* m_process = nullptr;  // owned
    std::unique_ptr<media::Channel> m_channel;
    guint m_watch = 0;
    std::deque<std::pair<std::string, std::string>> m_held;  // verb and rest, oldest first
    guint m_heldWatch = 0;                                   // until the process can take them
    bool m_ready = false;
    bool m_running = false;
    gint64 m_lastHeard = 0;  // monotonic microseconds
    MessageHandler m_message;
    std::function<void()> m_ended;
};

// The process for the next film: the one started ahead when there is one,
// else a new one. Starting the next one ahead is asked with
// PrepareMediaProcess; one not taken within ten minutes of the last asking
// is ended.
std::unique_ptr<MediaProcess> TakeMediaProcess();
void PrepareMediaProcess();

}  // namespace nilo::gtk
