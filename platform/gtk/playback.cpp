#include "platform/gtk/playback.h"

#include "platform/gtk/gtk_peer.h"
#include "platform/gtk/utf8_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace nilo::gtk {

using namespace mediaplayer;

namespace {

// playbin's flags; their enum is not in a public header.
constexpr guint kFlagVideo = 1u << 0, kFlagAudio = 1u << 1, kFlagSoftVolume = 1u << 4, kFlagDownload = 1u << 7;
// A stream over HTTP is held in memory, in a ring of this size that the
// demuxer can seek in; a seek outside it asks the server for a range.
constexpr guint64 kRingBufferBytes = 16 * 1024 * 1024;

constexpr double kLongestSeekSeconds = 1e7;
// A pipeline's change of state that takes longer than this is stuck.
constexpr unsigned kStateChangeLimitMs = 5000;
constexpr const char* kStuckText = "The stream stopped answering.";  // keeps a wild position inside gint64 nanoseconds

// Takes ownership of a newly made element, floating or not.
GstPtr<GstElement> Adopt(GstElement* element) {
    return GstPtr<GstElement>(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

// An address as playbin wants it: a plain file path becomes a file URI.
std::string ToUri(const std::string& url) {
    if (gst_uri_is_valid(url.c_str())) return url;
    GText uri(gst_filename_to_uri(url.c_str(), nullptr));
    return uri ? std::string(uri.get()) : url;
}

}  // namespace

Playback::Playback(Events events) : m_events(std::move(events)) {
    gst_init_check(nullptr, nullptr, nullptr);
    BuildPipeline();
}

GstPtr<GstElement> Playback::MakeAudioSink() {
    // A seat without a sound device still plays the picture: an audio sink
    // that cannot open gives way to one that only keeps time.
    auto sink = Adopt(gst_element_factory_make("autoaudiosink", nullptr));
    if (sink && gst_element_set_state(sink.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) sink.reset();
    if (sink) {
        gst_element_set_state(sink.get(), GST_STATE_NULL);
        return sink;
    }
    sink = Adopt(gst_element_factory_make("fakesink", nullptr));
    if (sink) g_object_set(sink.get(), "sync", TRUE, nullptr);
    return sink;
}

void Playback::BuildPipeline() {
    m_pipeline = Adopt(gst_element_factory_make("playbin", nullptr));
    m_videoSink = Adopt(gst_element_factory_make("gtksink", nullptr));
    if (!m_pipeline || !m_videoSink) {
        // Open() reports it: a control without a way to play shows why.
        m_pipeline.reset();
        m_videoSink.reset();
        return;
    }
    GtkWidget* widget = nullptr;
    g_object_get(m_videoSink.get(), "widget", &widget, nullptr);
    m_videoWidget.reset(widget);
    g_object_set(m_videoSink.get(), "force-aspect-ratio", gboolean(!m_stretch), nullptr);
    g_object_set(m_pipeline.get(), "video-sink", m_videoSink.get(), nullptr);

    m_audioSink = MakeAudioSink();
    if (m_audioSink) g_object_set(m_pipeline.get(), "audio-sink", m_audioSink.get(), nullptr);

    // No download: a seat keeps no copy of a video on its disk.
    guint flags = 0;
    g_object_get(m_pipeline.get(), "flags", &flags, nullptr);
    flags = (flags | kFlagVideo | kFlagAudio | kFlagSoftVolume) & ~kFlagDownload;
    g_object_set(m_pipeline.get(), "flags", flags, "ring-buffer-max-size", kRingBufferBytes, nullptr);
    SetVolume(m_volume);

    GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
    m_busWatch = gst_bus_add_watch(bus.get(), OnBus, this);
}

void Playback::Shutdown() {
    m_shuttingDown = true;
    if (m_pipeline) {
        SetState(GST_STATE_NULL);
        GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
        if (m_busWatch) gst_bus_remove_watch(bus.get());
        m_busWatch = 0;
    }
    m_pipeline.reset();
    m_videoSink.reset();
    m_audioSink.reset();
    m_videoWidget.reset();
}

void Playback::ResetMedia() {
    m_failed = m_failureExplained = m_prerolled = m_live = m_buffering = m_seeking = false;
    m_pendingSeek = -1;
    m_lastPosition = m_duration = 0;
}

void Playback::Open(const std::u16string& url) {
    m_url = url;
    if (url.empty()) {
        Stop();
        return;
    }
    Stop(wmppsTransitioning);
    // After media that failed the pipeline is not used again: a stream cut
    // off midway leaves its buffering queue broken for the next one.
    if (m_renew && m_pipeline) RenewPipeline();
    if (!m_pipeline || !m_videoWidget) {
        Fail("GStreamer playbin or gtksink is not installed");
        return;
    }
    g_object_set(m_pipeline.get(), "uri", ToUri(Utf8(url)).c_str(), nullptr);
    Restart(GST_STATE_PLAYING);
}

void Playback::Close() {
    Stop(wmppsReady);
    m_url.clear();
}

// Starts the open media from the top towards target.
void Playback::Restart(GstState target) {
    m_events.started();
    m_target = target;
    m_state = wmppsTransitioning;
    GstStateChangeReturn ret = SetState(target);
    if (ret == GST_STATE_CHANGE_NO_PREROLL) m_live = true;
    // The bus brings the reason; until it does the failure is plain.
    if (ret == GST_STATE_CHANGE_FAILURE && !m_failed) Fail(nullptr);
}

// Media never opened stays undefined.
void Playback::Stop() { Stop(m_state == wmppsUndefined ? wmppsUndefined : wmppsStopped); }

void Playback::Stop(int32_t state) {
    if (m_pipeline) {
        SetState(GST_STATE_NULL);
        // What the old media said is no longer news.
        m_held.clear();
        GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
        gst_bus_set_flushing(bus.get(), TRUE);
        gst_bus_set_flushing(bus.get(), FALSE);
    }
    m_target = GST_STATE_NULL;
    m_state = state;
    ResetMedia();
    m_events.stopped();
}

void Playback::Play() {
    if (m_url.empty() || !m_pipeline) return;
    if (m_target == GST_STATE_NULL) {
        // Stopped, or failed: start again from the beginning.
        Stop(wmppsTransitioning);
        Restart(GST_STATE_PLAYING);
        return;
    }
    m_target = GST_STATE_PLAYING;
    if (m_state == wmppsMediaEnded) Seek(0);
    if (m_buffering && !m_live) {
        m_state = wmppsBuffering;
        return;  // resumes when the buffer is full
    }
    SetState(GST_STATE_PLAYING);
}

void Playback::Pause() {
    if (m_target == GST_STATE_NULL) return;
    m_target = GST_STATE_PAUSED;
    if (m_buffering) m_state = wmppsPaused;
    SetState(GST_STATE_PAUSED);
}

void Playback::Seek(double seconds) {
    if (m_target == GST_STATE_NULL) return;
    double duration = Duration();
    double limit = duration > 0 ? duration : kLongestSeekSeconds;
    seconds = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, limit);
    if (m_state == wmppsMediaEnded) m_state = m_target == GST_STATE_PLAYING ? wmppsPlaying : wmppsPaused;
    // Before the media can seek, or while its state changes: done after.
    if (!m_prerolled || m_changing) {
        m_pendingSeek = seconds;
        return;
    }
    auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(m_pipeline.get(), GST_FORMAT_TIME, flags, gint64(seconds * GST_SECOND)))
        return;  // a stream that cannot seek goes on where it is
    m_seeking = true;
    m_seekTarget = seconds;
}

void Playback::SetVolume(int32_t volume) {
    m_volume = std::clamp(volume, 0, 100);
    m_volumePending = m_changing > 0;
    if (m_pipeline && !m_volumePending) g_object_set(m_pipeline.get(), "volume", m_volume / 100.0, nullptr);
}

void Playback::SetStretch(bool stretch) {
    m_stretch = stretch;
    if (m_videoSink) g_object_set(m_videoSink.get(), "force-aspect-ratio", gboolean(!m_stretch), nullptr);
}

double Playback::Position() {
    if (m_target == GST_STATE_NULL) return 0;
    if (m_pendingSeek >= 0) return m_pendingSeek;
    // Never asked while the state changes: the changing thread holds the
    // pipeline's lock and may be waiting for this loop (gtksink).
    if (m_changing) return m_seeking ? m_seekTarget : m_lastPosition;
    // Until a seek lands the stream still reports where it was.
    if (m_seeking && Settled()) m_seeking = false;
    if (m_seeking) return m_seekTarget;
    gint64 position = 0;
    if (gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &position) && position >= 0)
        m_lastPosition = double(position) / GST_SECOND;
    return m_lastPosition;
}

// No state change under way: a seek has landed. Bus messages cannot tell,
// as one from before the seek may still be queued.
bool Playback::Settled() {
    GstState state, pending;
    return gst_element_get_state(m_pipeline.get(), &state, &pending, 0) != GST_STATE_CHANGE_ASYNC;
}

double Playback::Duration() {
    if (m_target == GST_STATE_NULL) return 0;
    gint64 duration = 0;
    if (m_duration <= 0 && !m_changing && gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &duration) &&
        duration > 0)
        m_duration = double(duration) / GST_SECOND;
    return m_duration;
}

void Playback::Fail(const char* detail) {
    if (m_pipeline) SetState(GST_STATE_NULL);
    m_target = GST_STATE_NULL;
    m_state = wmppsReady;
    m_failed = true;
    m_renew = true;
    m_failureExplained = detail && *detail;
    m_buffering = m_seeking = false;
    m_events.failed(detail);
}

void Playback::HandleMessage(GstMessage* message) {
    const bool fromPipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(m_pipeline.get());
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        HandleError(message);
        break;
    case GST_MESSAGE_EOS:
        if (m_target == GST_STATE_NULL) break;
        m_seeking = false;
        m_state = wmppsMediaEnded;
        break;
    case GST_MESSAGE_BUFFERING:
        HandleBuffering(message);
        break;
    case GST_MESSAGE_STATE_CHANGED: {
        if (!fromPipeline || m_target == GST_STATE_NULL) break;
        GstState old, now, pending;
        gst_message_parse_state_changed(message, &old, &now, &pending);
        if (now == m_target && !m_buffering && m_state != wmppsMediaEnded)
            m_state = now == GST_STATE_PLAYING ? wmppsPlaying : wmppsPaused;
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        if (!fromPipeline || m_target == GST_STATE_NULL) break;
        m_prerolled = true;
        if (m_pendingSeek >= 0) {
            double seconds = m_pendingSeek;
            m_pendingSeek = -1;
            Seek(seconds);
        }
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        m_duration = 0;
        break;
    default:
        break;
    }
}

void Playback::HandleError(GstMessage* message) {
    GError* raw = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &raw, &debug);
    GErrorPtr error(raw);
    GText debugText(debug);
    // Old news from media already stopped, unless it explains a failure; the
    // first reason is the telling one.
    if (m_target == GST_STATE_NULL && (!m_failed || m_failureExplained)) return;

    bool fromAudio = m_audioSink && (GST_MESSAGE_SRC(message) == GST_OBJECT(m_audioSink.get()) ||
                                     gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(m_audioSink.get())));
    if (fromAudio && !m_audioFallenBack && m_target != GST_STATE_NULL) {
        // The sound device gave out: play on without sound, from where it was.
        m_audioFallenBack = true;
        double position = Position();
        GstState target = m_target;
        Stop(wmppsTransitioning);
        m_audioSink = Adopt(gst_element_factory_make("fakesink", nullptr));
        if (m_audioSink) g_object_set(m_audioSink.get(), "sync", TRUE, nullptr);
        g_object_set(m_pipeline.get(), "audio-sink", m_audioSink.get(), nullptr);
        if (position > 0) m_pendingSeek = position;
        Restart(target);
        return;
    }
    Fail(error ? error->message : nullptr);
}

void Playback::HandleBuffering(GstMessage* message) {
    if (m_live || m_target == GST_STATE_NULL) return;
    gint percent = 100;
    gst_message_parse_buffering(message, &percent);
    if (percent < 100) {
        if (m_buffering) return;
        m_buffering = true;
        if (m_target == GST_STATE_PLAYING) {
            SetState(GST_STATE_PAUSED);
            if (m_state != wmppsMediaEnded) m_state = wmppsBuffering;
        }
        return;
    }
    if (!m_buffering) return;
    m_buffering = false;
    if (m_target == GST_STATE_PLAYING) {
        SetState(GST_STATE_PLAYING);
        // Media that was already playing will not report the state again.
        if (m_prerolled && m_state == wmppsBuffering) m_state = wmppsPlaying;
    } else if (m_state == wmppsBuffering) {
        m_state = wmppsPaused;
    }
}

// The pipeline changes state on a thread of its own while the main loop runs
// on: a streaming thread may be starting gtksink, which waits for the main
// loop, while the change waits for that streaming thread. What the bus says
// meanwhile is held and handled after, and keys and the wheel wait, as during
// a page's script, so that nothing runs in the middle of a change. A change
// that never ends (GStreamer's own threads locked against each other, seen
// with a stream cut off while it prerolls) is left behind with its pipeline,
// and a new pipeline takes its place, so that the player stays closable.
GstStateChangeReturn Playback::SetState(GstState state) {
    struct Change {
        std::atomic<bool> done{false};
        GstStateChangeReturn result = GST_STATE_CHANGE_FAILURE;
    };
    auto change = std::make_shared<Change>();
    auto* pipeline = GST_ELEMENT(gst_object_ref(m_pipeline.get()));
    ++m_changing;
    std::thread([change, pipeline, state] {
        change->result = gst_element_set_state(pipeline, state);
        gst_object_unref(pipeline);
        change->done = true;
        g_main_context_wakeup(nullptr);
    }).detach();
    const bool done = WaitUntil([&] { return change->done.load(); }, kStateChangeLimitMs);
    if (--m_changing > 0) return done ? change->result : GST_STATE_CHANGE_FAILURE;
    if (!done) {
        m_held.clear();
        RenewPipeline();
        // Taken down, it is gone as asked; anything else cannot play.
        if (state != GST_STATE_NULL && !m_shuttingDown) Fail(kStuckText);
        return GST_STATE_CHANGE_FAILURE;
    }
    std::vector<GstMessagePtr> held = std::move(m_held);
    m_held.clear();
    for (auto& message : held) HandleMessage(message.get());
    // What was asked of the pipeline meanwhile.
    if (m_volumePending && m_pipeline) SetVolume(m_volume);
    if (m_prerolled && m_pendingSeek >= 0 && m_pipeline) {
        const double seconds = m_pendingSeek;
        m_pendingSeek = -1;
        Seek(seconds);
    }
    return change->result;
}

// A new pipeline, and a new sink's widget, in place of the one there is.
void Playback::RenewPipeline() {
    m_renew = false;
    if (m_busWatch) {
        GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
        gst_bus_remove_watch(bus.get());
        m_busWatch = 0;
    }
    // A stuck change holds a reference of its own: the pipeline lives on
    // with it, out of the way.
    m_pipeline.reset();
    m_videoSink.reset();
    m_audioSink.reset();
    m_videoWidget.reset();
    if (m_shuttingDown) return;
    m_audioFallenBack = false;
    BuildPipeline();
    if (m_events.videoChanged) m_events.videoChanged(m_videoWidget.get());
}

gboolean Playback::OnBus(GstBus*, GstMessage* message, gpointer self) {
    auto* playback = static_cast<Playback*>(self);
    if (playback->m_changing) playback->m_held.emplace_back(gst_message_ref(message));
    else playback->HandleMessage(message);
    return G_SOURCE_CONTINUE;
}

void Playback::WarmUp() {
    // Type finding, the demuxers and the libav decoders of a first video.
    GThread* thread = g_thread_new("nilo-warm-up", +[](gpointer) -> gpointer {
        for (const char* name : {"typefindfunctions", "soup", "asf", "matroska", "libav", "vpx", "videoconvertscale",
                                 "audioconvert", "audioresample", "volume", "coreelements"}) {
            GstPtr<GstPlugin> plugin(gst_plugin_load_by_name(name));
        }
        return nullptr;
    }, nullptr);
    g_thread_unref(thread);  // runs on by itself
}

}  // namespace nilo::gtk
