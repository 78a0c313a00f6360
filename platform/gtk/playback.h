// Playback of one medium at a time on a GStreamer playbin: the play states
// of the Windows control, buffering, seeking before the media can seek,
// volume, duration, and a fall-back to silence when the sound device fails.
// It knows nothing of dispatch ids; it tells its owner through Events what
// the screen must show.
#pragma once

#include "platform/control_contract.h"
#include "platform/gtk/glib_ptr.h"

#include <gst/gst.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nilo::gtk {

struct GstUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <typename T>
using GstPtr = std::unique_ptr<T, GstUnref>;
// Messages are mini objects, not GstObjects: they have an unref of their own.
struct GstMessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using GstMessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;

class Playback {
public:
    struct Events {
        std::function<void()> started;                 // media starts: its picture may show
        std::function<void()> stopped;                 // media stopped or closed: nothing to show
        std::function<void(const char* detail)> failed;  // cannot play; detail may be null
        std::function<void(GtkWidget* video)> videoChanged;  // a new sink's widget replaces VideoWidget()
    };

    explicit Playback(Events events);
    ~Playback() { Shutdown(); }
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // The sink's widget the picture is drawn into; null when GStreamer lacks
    // playbin or gtksink.
    GtkWidget* VideoWidget() const { return m_videoWidget.get(); }
    // Stops playback and lets go of every GStreamer object.
    void Shutdown();

    // An empty address stops.
    void Open(const std::u16string& url);
    const std::u16string& Url() const { return m_url; }
    void Close();
    void Play();
    void Pause();
    void Stop();
    void Seek(double seconds);
    void SetVolume(int32_t volume);
    int32_t Volume() const { return m_volume; }
    void SetStretch(bool stretch);
    bool Stretch() const { return m_stretch; }

    // One of the Windows control's play states.
    int32_t State() const { return m_state; }
    // Media is open (playing, paused, buffering or at its end).
    bool Active() const { return m_target != GST_STATE_NULL; }
    double Position();
    double Duration();

    // Loads the plugins of a first video on a thread of their own.
    static void WarmUp();

private:
    void BuildPipeline();
    GstStateChangeReturn SetState(GstState state);
    void RenewPipeline();
    GstPtr<GstElement> MakeAudioSink();
    void Stop(int32_t state);
    void Restart(GstState target);
    bool Settled();
    void Fail(const char* detail);
    void ResetMedia();
    void HandleMessage(GstMessage* message);
    void HandleError(GstMessage* message);
    void HandleBuffering(GstMessage* message);

    static gboolean OnBus(GstBus*, GstMessage* message, gpointer self);

    Events m_events;

    GstPtr<GstElement> m_pipeline;
    GstPtr<GstElement> m_videoSink;
    GstPtr<GstElement> m_audioSink;
    GPtr<GtkWidget> m_videoWidget;
    bool m_audioFallenBack = false;
    guint m_busWatch = 0;
    int m_changing = 0;                        // state changes under way
    bool m_shuttingDown = false;
    bool m_renew = false;  // the next media gets a new pipeline
    std::vector<GstMessagePtr> m_held;    // bus messages that came meanwhile

    std::u16string m_url;
    bool m_stretch = false;
    int32_t m_volume = 50;
    bool m_volumePending = false;              // set during a state change, applied after

    // What the program asked for and what is known of the media.
    int32_t m_state = mediaplayer::wmppsUndefined;
    GstState m_target = GST_STATE_NULL;
    bool m_failed = false;
    bool m_failureExplained = false;
    bool m_prerolled = false;
    bool m_live = false;
    bool m_buffering = false;
    bool m_seeking = false;
    double m_seekTarget = 0;
    double m_pendingSeek = -1;  // asked for before the media could seek
    double m_lastPosition = 0;
    double m_duration = 0;
};

}  // namespace nilo::gtk
