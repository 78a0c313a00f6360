#include "platform/gtk/media/film.h"

#include "platform/gtk/media/protocol.h"
#include "platform/gtk/media/addresses.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nilo::media {

using namespace state;

namespace {

// playbin's flags; their enum is not in a public header.
constexpr guint kFlagVideo = 1u << 0, kFlagAudio = 1u << 1, kFlagText = 1u << 2, kFlagSoftVolume = 1u << 4,
                kFlagDownload = 1u << 7;
// A stream over HTTP is held in memory, in a ring of this size that the
// demuxer can seek in; a seek outside it asks the server for a range.
constexpr guint64 kRingBufferBytes = 16 * 1024 * 1024;
// The subtitle line is looked at this often; the time every other time.
constexpr guint kTickMs = 100;
constexpr double kLongestSeekSeconds = 1e7;  // keeps a wild position inside gint64 nanoseconds

// Pictures as the kiosk paints them: 32-bit BGRx rows, which are cairo's RGB24.
constexpr const char* kPictureCaps = "video/x-raw,format=BGRx";

GstPtr<GstElement> Adopt(GstElement* element) {
    return GstPtr<GstElement>(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

GstFlowReturn OnPreroll(GstAppSink* sink, gpointer store) {
    if (GstSample* sample = gst_app_sink_pull_preroll(sink)) {
        static_cast<FrameStore*>(store)->Put(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

GstFlowReturn OnSample(GstAppSink* sink, gpointer store) {
    if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
        static_cast<FrameStore*>(store)->Put(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

}  // namespace

Film::Film(Channel& channel) : m_channel(channel), m_frames(channel) {
    Build();
    m_tick = g_timeout_add(kTickMs, OnTick, this);
}

Film::~Film() {
    if (m_tick) g_source_remove(m_tick);
    if (m_pipeline) {
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        if (m_busWatch) {
            GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
            gst_bus_remove_watch(bus.get());
        }
    }
}

void Film::Build() {
    m_pipeline = Adopt(gst_element_factory_make("playbin", nullptr));
    GstElement* pictures = gst_element_factory_make("appsink", nullptr);
    if (!m_pipeline || !pictures) {
        m_pipeline.reset();
        if (pictures) gst_object_unref(gst_object_ref_sink(pictures));
        return;
    }
    GstCaps* caps = gst_caps_from_string(kPictureCaps);
    gst_app_sink_set_caps(GST_APP_SINK(pictures), caps);
    gst_caps_unref(caps);
    // Pictures come when they are due; the kiosk shows each as it comes.
    g_object_set(pictures, "sync", TRUE, "max-buffers", 2u, "drop", TRUE, "qos", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = OnPreroll;
    callbacks.new_sample = OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(pictures), &callbacks, &m_frames, nullptr);
    g_object_set(m_pipeline.get(), "video-sink", pictures, nullptr);

    // The film's own subtitle track is told as text, as a file's lines are,
    // not drawn into the picture.
    if (GstElement* text = gst_element_factory_make("appsink", nullptr)) {
        GstCaps* textCaps = gst_caps_from_string("text/x-raw");
        g_object_set(text, "caps", textCaps, "sync", TRUE, "emit-signals", TRUE, "async", FALSE, nullptr);
        gst_caps_unref(textCaps);
        g_signal_connect(text, "new-sample", G_CALLBACK(OnText), this);
        g_object_set(m_pipeline.get(), "text-sink", text, nullptr);
    }

    UseAudioDevice(m_audioDevice);

    // No download: a seat keeps no copy of a video on its disk.
    guint flags = 0;
    g_object_get(m_pipeline.get(), "flags", &flags, nullptr);
    flags = (flags | kFlagVideo | kFlagAudio | kFlagText | kFlagSoftVolume) & ~kFlagDownload;
    g_object_set(m_pipeline.get(), "flags", flags, "ring-buffer-max-size", kRingBufferBytes, nullptr);
    SetVolume(m_volume);

    GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
    m_busWatch = gst_bus_add_watch(bus.get(), OnBus, this);
}

// The device asked for, the system's when none is named: a sound server's
// sink ("pulse:NAME") or an ALSA device.
GstPtr<GstElement> Film::MakeAudioSink(std::string* whyNot) {
    GstPtr<GstElement> sink;
    const std::string device = m_audioDevice;
    if (device.empty()) {
        sink = Adopt(gst_element_factory_make("autoaudiosink", nullptr));
    } else if (device.rfind("pulse:", 0) == 0) {
        sink = Adopt(gst_element_factory_make("pulsesink", nullptr));
        if (sink) g_object_set(sink.get(), "device", device.c_str() + 6, nullptr);
    } else {
        sink = Adopt(gst_element_factory_make("alsasink", nullptr));
        if (sink) g_object_set(sink.get(), "device", device.c_str(), nullptr);
    }
    if (!sink) {
        *whyNot = "no audio sink for " + (device.empty() ? std::string("the system's device") : device);
        return nullptr;
    }
    const GstStateChangeReturn opened = gst_element_set_state(sink.get(), GST_STATE_READY);
    gst_element_set_state(sink.get(), GST_STATE_NULL);
    // autoaudiosink settles on a fake sink of its own when no device opens.
    GstPtr<GstElement> chosen;
    if (GST_IS_BIN(sink.get())) {
        GstIterator* children = gst_bin_iterate_elements(GST_BIN(sink.get()));
        GValue item = G_VALUE_INIT;
        if (gst_iterator_next(children, &item) == GST_ITERATOR_OK)
            chosen.reset(GST_ELEMENT(g_value_dup_object(&item)));
        g_value_unset(&item);
        gst_iterator_free(children);
    }
    const bool fake = chosen && g_str_has_prefix(GST_OBJECT_NAME(gst_element_get_factory(chosen.get())), "fake");
    if (opened == GST_STATE_CHANGE_FAILURE || fake) {
        *whyNot = (device.empty() ? std::string("the system's sound device") : device) + " cannot be opened";
        return nullptr;
    }
    return sink;
}

void Film::UseAudioDevice(const std::string& device) {
    m_audioDevice = device;
    m_silentWhy.clear();
    m_audioSink = MakeAudioSink(&m_silentWhy);
    m_silent = !m_audioSink;
    if (m_silent) {
        // The picture plays on: the sound only keeps time. The kiosk hears of
        // it with the film.
        m_audioSink = Adopt(gst_element_factory_make("fakesink", nullptr));
        if (m_audioSink) g_object_set(m_audioSink.get(), "sync", TRUE, nullptr);
    }
    if (m_pipeline && m_audioSink) g_object_set(m_pipeline.get(), "audio-sink", m_audioSink.get(), nullptr);
}

void Film::Handle(const Message& message) {
    const std::string& verb = message.verb;
    if (verb == say::kOpen) Open(message.rest, GST_STATE_PLAYING);
    else if (verb == say::kFetch) Open(message.rest, GST_STATE_PAUSED);
    else if (verb == say::kPlay) Play();
    else if (verb == say::kPause) Pause();
    else if (verb == say::kStop) Stop();
    else if (verb == say::kSeek) {
        char* end = nullptr;
        const double seconds = std::strtod(message.rest.c_str(), &end);
        m_seeksAsked = std::strtol(end, nullptr, 10);
        Seek(seconds);
    } else if (verb == say::kVolume) SetVolume(std::atoi(message.rest.c_str()));
    else if (verb == say::kMute) {
        m_muted = message.rest == "1";
        SetVolume(m_volume);
    } else if (verb == say::kShowSubtitles) ShowSubtitles(message.rest == "1");
    else if (verb == say::kNextAudioTrack) NextAudioTrack();
    else if (verb == say::kAudioDevice) {
        if (message.rest != m_audioDevice && m_target == GST_STATE_NULL) UseAudioDevice(message.rest);
    } else if (verb == say::kRelease) {
        int generation = 0, slot = -1;
        if (std::sscanf(message.rest.c_str(), "%d %d", &generation, &slot) == 2) m_frames.Release(generation, slot);
    }
}

void Film::Tell(int32_t state) {
    if (state == m_state) return;
    m_state = state;
    m_channel.Send(say::kState, std::to_string(state));
}

void Film::Open(const std::string& uri, GstState target) {
    if (!m_pipeline) return Fail("GStreamer playbin or appsink is not installed");
    if (!IsWebAddress(uri)) {
        m_channel.Send(say::kRefused, uri);
        return Fail("The address is not a web address.");
    }
    if (m_silent) m_channel.Send(say::kSilent, m_silentWhy);
    g_object_set(m_pipeline.get(), "uri", uri.c_str(), nullptr);
    // Beside the film, not before it: the first picture does not wait.
    m_subtitleFetch = std::make_unique<SubtitleFetch>(SubtitleAddresses(uri), [this](std::string bytes) {
        m_cues = ParseSubtitles(bytes);
    });
    Tell(kTransitioning);
    m_target = target;
    const GstStateChangeReturn ret = gst_element_set_state(m_pipeline.get(), target);
    if (ret == GST_STATE_CHANGE_NO_PREROLL) m_live = true;
    if (ret == GST_STATE_CHANGE_FAILURE && !m_failed) Fail(nullptr);
}

void Film::Play() {
    if (m_target == GST_STATE_NULL || m_failed) return;
    m_target = GST_STATE_PLAYING;
    if (m_ended) Seek(0);
    if (m_buffering && !m_live) {
        Tell(kBuffering);
        return;  // resumes when the buffer is full
    }
    gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
}

void Film::Pause() {
    if (m_target == GST_STATE_NULL || m_failed) return;
    m_target = GST_STATE_PAUSED;
    if (m_buffering) Tell(kPaused);
    gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
}

void Film::Stop() {
    if (m_pipeline) gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_target = GST_STATE_NULL;
    m_buffering = m_seeking = m_prerolled = m_ended = false;
    m_pendingSeek = -1;
    Tell(kStopped);
}

void Film::Seek(double seconds) {
    if (m_target == GST_STATE_NULL || m_failed) return;
    seconds = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, kLongestSeekSeconds);
    if (m_ended) {
        m_ended = false;
        Tell(m_target == GST_STATE_PLAYING ? kPlaying : kPaused);
    }
    if (!m_prerolled) {
        m_pendingSeek = seconds;
        return;
    }
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    // A stream that cannot seek goes on where it is.
    m_seeking = gst_element_seek_simple(m_pipeline.get(), GST_FORMAT_TIME, flags, gint64(seconds * GST_SECOND));
}

void Film::SetVolume(int volume) {
    m_volume = std::clamp(volume, 0, 100);
    if (m_pipeline) g_object_set(m_pipeline.get(), "volume", m_volume / 100.0, "mute", gboolean(m_muted), nullptr);
}

void Film::ShowSubtitles(bool show) {
    m_showSubtitles = show;
    TellSubtitle();
}

// The line to show now: the file's at the film's position, else the film's
// own track's until its end.
void Film::TellSubtitle() {
    std::string line;
    if (m_showSubtitles && m_target != GST_STATE_NULL && !m_failed) {
        if (!m_cues.empty()) {
            gint64 position = 0;
            if (gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &position) && position >= 0)
                line = CueAt(m_cues, long(position / GST_MSECOND));
        } else {
            std::lock_guard<std::mutex> lock(m_trackLock);
            gint64 running = -1;
            if (GstClock* clock = gst_element_get_clock(m_pipeline.get())) {
                running = gint64(gst_clock_get_time(clock)) - gint64(gst_element_get_base_time(m_pipeline.get()));
                gst_object_unref(clock);
            }
            if (m_trackLineEnd < 0 || running < m_trackLineEnd) line = m_trackLine;
        }
    }
    if (line == m_told) return;
    m_told = line;
    m_channel.Send(say::kSubtitle, line);
}

GstFlowReturn Film::OnText(GstElement* sink, gpointer data) {
    auto* self = static_cast<Film*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const GstSegment* segment = gst_sample_get_segment(sample);
        const GstClockTime pts = GST_BUFFER_PTS(buffer), duration = GST_BUFFER_DURATION(buffer);
        gint64 end = -1;
        if (segment && GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(duration))
            end = gint64(gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts + duration));
        const std::string markup(reinterpret_cast<const char*>(map.data), map.size);
        std::lock_guard<std::mutex> lock(self->m_trackLock);
        self->m_trackLine = SubtitleText(markup);
        self->m_trackLineEnd = end;
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void Film::NextAudioTrack() {
    if (!m_pipeline) return;
    gint count = 0, current = 0;
    g_object_get(m_pipeline.get(), "n-audio", &count, "current-audio", &current, nullptr);
    if (count > 1) g_object_set(m_pipeline.get(), "current-audio", (current + 1) % count, nullptr);
    TellTracks();
}

void Film::TellTracks() {
    gint audio = 0, current = 0, text = 0;
    g_object_get(m_pipeline.get(), "n-audio", &audio, "current-audio", &current, "n-text", &text, nullptr);
    m_channel.Send(say::kTracks, std::to_string(audio) + " " + std::to_string(current) + " " + std::to_string(text));
}

// Where the film is, while it is open and its time is known; the seek count
// tells the kiosk which of its seeks the position already follows.
void Film::TellTime() {
    if (m_target == GST_STATE_NULL || m_failed || !m_prerolled || m_seeking || m_pendingSeek >= 0) return;
    gint64 position = 0, duration = 0;
    const bool known = gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &position) && position >= 0;
    if (!gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &duration) || duration < 0) duration = 0;
    if (!known) return;
    m_channel.Send(say::kTime, Number(double(position) / GST_SECOND) + " " + Number(double(duration) / GST_SECOND) +
                                   " " + std::to_string(m_seeksAsked));
}

void Film::Fail(const char* detail) {
    if (m_pipeline) gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_target = GST_STATE_NULL;
    m_failed = true;
    m_buffering = m_seeking = false;
    m_channel.Send(say::kFailed, detail ? detail : "");
    Tell(kReady);
}

// The sound device gave out while playing: the film plays on without sound,
// from where it was.
void Film::FallBackToSilence(const std::string& why) {
    gint64 position = 0;
    gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &position);
    const GstState target = m_target;
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_audioSink = Adopt(gst_element_factory_make("fakesink", nullptr));
    if (m_audioSink) g_object_set(m_audioSink.get(), "sync", TRUE, nullptr);
    g_object_set(m_pipeline.get(), "audio-sink", m_audioSink.get(), nullptr);
    m_silent = true;
    m_channel.Send(say::kSilent, why);
    m_prerolled = false;
    if (position > 0) m_pendingSeek = double(position) / GST_SECOND;
    gst_element_set_state(m_pipeline.get(), target);
}

bool Film::FromAudioSink(GstMessage* message) const {
    GstObject* from = GST_MESSAGE_SRC(message);
    GstObject* sink = m_audioSink ? GST_OBJECT(m_audioSink.get()) : nullptr;
    return sink && (from == sink || gst_object_has_as_ancestor(from, sink));
}

void Film::HandleMessage(GstMessage* message) {
    const bool fromPipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(m_pipeline.get());
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        HandleError(message);
        break;
    case GST_MESSAGE_EOS:
        if (m_target == GST_STATE_NULL) break;
        m_seeking = false;
        m_ended = true;
        Tell(kMediaEnded);
        break;
    case GST_MESSAGE_BUFFERING:
        HandleBuffering(message);
        break;
    case GST_MESSAGE_STATE_CHANGED: {
        if (!fromPipeline || m_target == GST_STATE_NULL) break;
        GstState old, now, pending;
        gst_message_parse_state_changed(message, &old, &now, &pending);
        if (now == m_target && !m_buffering && !m_ended) Tell(now == GST_STATE_PLAYING ? kPlaying : kPaused);
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        if (!fromPipeline || m_target == GST_STATE_NULL) break;
        if (!m_prerolled) TellTracks();
        m_prerolled = true;
        m_seeking = false;
        if (m_pendingSeek >= 0) {
            const double seconds = m_pendingSeek;
            m_pendingSeek = -1;
            Seek(seconds);
        }
        TellTime();
        break;
    default:
        break;
    }
}

void Film::HandleError(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    const std::string text = error && error->message ? error->message : "";
    if (error) g_error_free(error);
    g_free(debug);
    if (m_target == GST_STATE_NULL || m_failed) return;
    if (FromAudioSink(message) && !m_silent) return FallBackToSilence(text);
    Fail(text.c_str());
}

void Film::HandleBuffering(GstMessage* message) {
    if (m_live || m_target == GST_STATE_NULL) return;
    gint percent = 100;
    gst_message_parse_buffering(message, &percent);
    if (percent < 100) {
        if (m_buffering) return;
        m_buffering = true;
        if (m_target == GST_STATE_PLAYING) {
            gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
            if (!m_ended) Tell(kBuffering);
        }
        return;
    }
    if (!m_buffering) return;
    m_buffering = false;
    if (m_target == GST_STATE_PLAYING) {
        gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
        // Media that was already playing will not report the state again.
        if (m_prerolled && m_state == kBuffering) Tell(kPlaying);
    } else if (m_state == kBuffering) {
        Tell(kPaused);
    }
}

gboolean Film::OnBus(GstBus*, GstMessage* message, gpointer self) {
    static_cast<Film*>(self)->HandleMessage(message);
    return G_SOURCE_CONTINUE;
}

gboolean Film::OnTick(gpointer data) {
    auto* self = static_cast<Film*>(data);
    self->TellSubtitle();
    if (++self->m_ticks % 2 == 0) self->TellTime();
    return G_SOURCE_CONTINUE;
}

}  // namespace nilo::media
