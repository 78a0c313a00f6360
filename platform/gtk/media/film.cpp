#include "platform/gtk/media/film.h"

#include "platform/gtk/media/protocol.h"
#include "platform/gtk/media/addresses.h"
#include "platform/gtk/media/reference_file.h"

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
// The subtitle line is looked at this often; the time every other time, and
// the kiosk told the process is alive every kAliveTicks.
constexpr guint kTickMs = 100;
constexpr unsigned kAliveTicks = 10;
constexpr double kLongestSeekSeconds = 1e7;  // keeps a wild position inside gint64 nanoseconds

// Pictures as the kiosk paints them: 32-bit BGRx rows, which are cairo's
// RGB24, and never larger than a seat shows (a picture that would pass this
// is scaled down to it).
const std::string kPictureCaps = "video/x-raw,format=BGRx,width=(int)[1," + std::to_string(kLargestPictureSide) +
                                 "],height=(int)[1," + std::to_string(kLargestPictureSide) + "]";
// A film that ends this much before its stated length was cut short.
constexpr double kCutSlackSeconds = 2, kCutSlackShare = 0.02;
// The refused addresses of one film told the kiosk, at most.
constexpr size_t kMostRefusalsTold = 16;
// Reference files: no longer than this, at most this many films in all, and
// another reference file followed only so deep.
constexpr size_t kLongestReferenceFile = 1024 * 1024;
constexpr size_t kMostEntries = 64;
constexpr int kDeepestReference = 3;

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

// The size of the pictures a caps event announces; false when it tells none.
bool PictureSize(GstEvent* event, int* width, int* height) {
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    if (!caps || gst_caps_get_size(caps) == 0) return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const gchar* name = gst_structure_get_name(s);
    if (!g_str_has_prefix(name, "video/") && !g_str_has_prefix(name, "image/")) return false;
    return gst_structure_get_int(s, "width", width) && gst_structure_get_int(s, "height", height);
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
    GstCaps* caps = gst_caps_from_string(kPictureCaps.c_str());
    gst_app_sink_set_caps(GST_APP_SINK(pictures), caps);
    gst_caps_unref(caps);
    // Pictures come when they are due; the kiosk shows each as it comes.
    g_object_set(pictures, "sync", TRUE, "max-buffers", 2u, "drop", TRUE, "qos", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = OnPreroll;
    callbacks.new_sample = OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(pictures), &callbacks, &m_frames, nullptr);
    g_object_set(m_pipeline.get(), "video-sink", pictures, nullptr);
    // Every decoder's pictures are measured as they are announced.
    g_signal_connect(m_pipeline.get(), "deep-element-added", G_CALLBACK(OnElementAdded), this);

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

// A decoder's caps are looked at on both sides: what the container says
// before anything is decoded, and what the decoder found.
void Film::OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer self) {
    GstElementFactory* factory = gst_element_get_factory(element);
    const gchar* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (!klass || !g_strrstr(klass, "Decoder")) return;
    gst_element_foreach_pad(
        element,
        [](GstElement*, GstPad* pad, gpointer film) -> gboolean {
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnDecoderEvent, film, nullptr);
            return TRUE;
        },
        self);
}

GstPadProbeReturn Film::OnDecoderEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    int width = 0, height = 0;
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS || !PictureSize(event, &width, &height)) return GST_PAD_PROBE_OK;
    if (width <= kLargestPictureSide && height <= kLargestPictureSide) return GST_PAD_PROBE_OK;
    // The caps never reach the decoder or what follows it, so nothing of
    // that size is made; the error ends the film.
    auto* self = static_cast<Film*>(data);
    if (!self->m_tooLarge.exchange(true)) {
        if (GstElement* element = gst_pad_get_parent_element(pad)) {
            GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT, "pictures too large");
            gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error, nullptr));
            g_error_free(error);
            gst_object_unref(element);
        }
    }
    return GST_PAD_PROBE_DROP;
}

// An address the film asked for that is not the web's: the kiosk logs it,
// and the film's failure is told as that. Told once a film: a playlist's
// demuxer asks again and again.
void Film::Refused(const std::string& uri, bool failsFilm) {
    if (failsFilm) m_refused = true;
    std::lock_guard<std::mutex> lock(m_refusedLock);
    if (m_refusedAddresses.size() < kMostRefusalsTold && m_refusedAddresses.insert(uri).second)
        m_channel.Send(say::kRefused, uri);
}

void Film::Tell(int32_t state) {
    if (state == m_state) return;
    m_state = state;
    m_channel.Send(say::kState, std::to_string(state));
}

void Film::Open(const std::string& uri, GstState target) {
    if (!m_pipeline) return Fail(why::kNoPlayer);
    m_failed = false;
    m_refused = m_tooLarge = false;
    {
        std::lock_guard<std::mutex> lock(m_refusedLock);
        m_refusedAddresses.clear();
    }
    if (!IsWebAddress(uri)) {
        m_channel.Send(say::kRefused, uri);
        return Fail(why::kNotWeb);
    }
    if (m_silent) m_channel.Send(say::kSilent, m_silentWhy);
    m_entries.clear();
    m_entry = 0;
    m_lookedForReference = false;
    m_target = target;
    Tell(kTransitioning);
    if (IsReferenceFileAddress(uri)) return ReadReference(uri, 0, false);
    OpenFilm(uri);
}

void Film::OpenFilm(const std::string& uri) {
    if (m_failed) return;
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_prerolled = m_ended = m_seeking = m_buffering = false;
    m_pendingSeek = -1;
    m_lastPosition = 0;
    m_address = uri;
    g_object_set(m_pipeline.get(), "uri", uri.c_str(), nullptr);
    // Beside the film, not before it: the first picture does not wait.
    m_cues.clear();
    m_subtitleReader = std::make_unique<SubtitleReader>(SubtitleAddresses(uri), [this](std::vector<Cue> cues) {
        m_cues = std::move(cues);
    });
    const GstStateChangeReturn ret = gst_element_set_state(m_pipeline.get(), m_target);
    if (ret == GST_STATE_CHANGE_NO_PREROLL) m_live = true;
    if (ret == GST_STATE_CHANGE_FAILURE && !m_failed) Fail(m_refused ? why::kNotWeb : why::kUnplayable);
}

void Film::ReadReference(const std::string& address, int depth, bool mustLook) {
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_referenceFetch = std::make_unique<SmallFileFetch>(
        std::vector<std::string>{address}, kLongestReferenceFile,
        [this, address, depth, mustLook](std::string bytes) { TakeReference(address, bytes, depth, mustLook); },
        [this, mustLook] { Fail(mustLook ? why::kUnplayable : why::kUnreachable); });
}

// The films a reference file names take its place in the list: on the web
// they are played in order, every other one is refused and logged.
void Film::TakeReference(const std::string& address, const std::string& bytes, int depth, bool mustLook) {
    m_referenceFetch.reset();
    if (m_failed || m_target == GST_STATE_NULL) return;
    if (mustLook && !LooksLikeReferenceFile(bytes)) return Fail(why::kUnplayable);
    const SplitEntries split = SplitPlayable(ReadReferenceFile(bytes, address));
    for (const ReferenceEntry& refused : split.refused) Refused(refused.address, false);
    std::vector<Entry> found;
    for (const ReferenceEntry& entry : split.play)
        found.push_back({entry.address, entry.isReferenceFile || IsReferenceFileAddress(entry.address), depth + 1});
    if (m_entry < m_entries.size()) m_entries.erase(m_entries.begin() + long(m_entry));
    m_entries.insert(m_entries.begin() + long(std::min(m_entry, m_entries.size())), found.begin(), found.end());
    if (m_entries.size() > kMostEntries) m_entries.resize(kMostEntries);
    if (m_entry >= m_entries.size()) return Fail(split.refused.empty() ? why::kUnplayable : why::kNotWeb);
    PlayEntry();
}

void Film::PlayEntry() {
    while (m_entry < m_entries.size()) {
        const Entry entry = m_entries[m_entry];
        if (!entry.reference) return OpenFilm(entry.address);
        if (entry.depth < kDeepestReference) return ReadReference(entry.address, entry.depth, false);
        ++m_entry;
    }
    Fail(why::kUnplayable);
}

void Film::Play() {
    if (m_target == GST_STATE_NULL || m_failed) return;
    m_target = GST_STATE_PLAYING;
    if (Reading()) return;  // it plays once read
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
    if (Reading()) return;
    if (m_buffering) Tell(kPaused);
    gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
}

void Film::Stop() {
    m_referenceFetch.reset();
    if (m_pipeline) gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_target = GST_STATE_NULL;
    m_buffering = m_seeking = m_prerolled = m_ended = false;
    m_pendingSeek = -1;
    Tell(kStopped);
}

void Film::Seek(double seconds) {
    if (m_target == GST_STATE_NULL || m_failed || Reading()) return;
    seconds = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, kLongestSeekSeconds);
    if (m_ended) {
        m_ended = false;
        Tell(m_target == GST_STATE_PLAYING ? kPlaying : kPaused);
    }
    if (!m_prerolled) {
        m_pendingSeek = seconds;
        return;
    }
    // A jump lands on the nearest picture a decoder can start from, on the
    // side it jumps to: nothing is decoded only to be thrown away (up to a
    // keyframe's distance of pictures, seconds of them in some films), and
    // a jump never snaps back to where it began.
    const gint64 target = gint64(seconds * GST_SECOND);
    gint64 now = 0;
    const bool forward = gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &now) && target > now;
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT |
                                    (forward ? GST_SEEK_FLAG_SNAP_AFTER : GST_SEEK_FLAG_SNAP_BEFORE));
    m_lastPosition = seconds;
    // A stream that cannot seek goes on where it is.
    m_seeking = gst_element_seek_simple(m_pipeline.get(), GST_FORMAT_TIME, flags, target);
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
    m_lastPosition = double(position) / GST_SECOND;
    m_channel.Send(say::kTime, Number(double(position) / GST_SECOND) + " " + Number(double(duration) / GST_SECOND) +
                                   " " + std::to_string(m_seeksAsked));
}

void Film::Fail(const char* why) {
    if (m_failed) return;
    m_failed = true;
    // Said before the pipeline is taken down: that waits for the streaming
    // threads, which a film that failed may keep busy (or bring down), and
    // the viewer is to read why in any case.
    m_channel.Send(say::kFailed, why);
    m_referenceFetch.reset();
    if (m_pipeline) gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_target = GST_STATE_NULL;
    m_buffering = m_seeking = false;
    Tell(kReady);
}

// Whether the film ended well before its stated length: a server that sent
// only part of it and then closed, as if that were all. The stated length is
// the duration, or, where the stream tells none (no length from the
// server), where its clock jumps to at the end; the place reached is the
// last one told while it played.
bool Film::EndedShort() {
    gint64 duration = 0, position = 0;
    double length = 0;
    if (gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &duration) && duration > 0)
        length = double(duration) / GST_SECOND;
    else if (gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &position) && position > 0)
        length = double(position) / GST_SECOND;
    return length > 0 && m_lastPosition < length - std::max(kCutSlackSeconds, length * kCutSlackShare);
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
        if (!m_live && EndedShort()) {
            Fail(why::kCut);
            break;
        }
        // A reference file's next film.
        if (m_entry + 1 < m_entries.size()) {
            ++m_entry;
            PlayEntry();
            break;
        }
        m_seeking = false;
        m_ended = true;
        Tell(kMediaEnded);
        break;
    case GST_MESSAGE_BUFFERING:
        HandleBuffering(message);
        break;
    case GST_MESSAGE_ELEMENT:
        CheckRedirect(message);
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
    const char* why = WhyFailed(error);
    // A film of no known type may be a reference file served under another name.
    const bool unknownType =
        error && error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND;
    if (error) g_error_free(error);
    g_free(debug);
    if (m_target == GST_STATE_NULL || m_failed || Reading()) return;
    if (unknownType && !m_lookedForReference && m_entries.empty() && !m_prerolled) {
        m_lookedForReference = true;
        return ReadReference(m_address, 0, true);
    }
    // The sound device's own words are for staff, in the log; the viewer reads
    // the kiosk's notice.
    if (FromAudioSink(message) && !m_silent) return FallBackToSilence(text);
    Fail(why);
}

// The library's error in one of the words of why::. What it says in words
// (source files, element paths, the server's address and text) stays here.
const char* Film::WhyFailed(const GError* error) const {
    if (m_refused) return why::kNotWeb;
    if (m_tooLarge) return why::kTooLarge;
    if (!error) return why::kUnplayable;
    if (error->domain == GST_RESOURCE_ERROR)
        return error->code == GST_RESOURCE_ERROR_NOT_FOUND ? why::kNotFound : why::kUnreachable;
    return why::kUnplayable;
}

// The HTTP source tells each answer's headers. A redirect to an address that
// is not the web's is not followed by it; it is refused and logged as any
// other such address.
void Film::CheckRedirect(GstMessage* message) {
    const GstStructure* s = gst_message_get_structure(message);
    guint status = 0;
    if (!s || !gst_structure_has_name(s, "http-headers") || !gst_structure_get_uint(s, "http-status-code", &status) ||
        status < 300 || status >= 400)
        return;
    const gchar* from = gst_structure_get_string(s, "uri");
    GstStructure* headers = nullptr;
    if (!gst_structure_get(s, "response-headers", GST_TYPE_STRUCTURE, &headers, nullptr) || !headers) return;
    const gchar* location = nullptr;
    for (int i = 0, n = gst_structure_n_fields(headers); i < n && !location; ++i) {
        const gchar* name = gst_structure_nth_field_name(headers, i);
        if (g_ascii_strcasecmp(name, "Location") == 0) location = gst_structure_get_string(headers, name);
    }
    if (location) {
        // A relative address stays on the server that gave it.
        std::unique_ptr<gchar, decltype(&g_free)> resolved(
            from ? g_uri_resolve_relative(from, location, G_URI_FLAGS_NONE, nullptr) : nullptr, g_free);
        const std::string target = resolved ? resolved.get() : location;
        if (!IsWebAddress(target)) Refused(target);
    }
    gst_structure_free(headers);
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
    if (self->m_ticks % kAliveTicks == 0) self->m_channel.Send(say::kAlive);
    return G_SOURCE_CONTINUE;
}

}  // namespace nilo::media
