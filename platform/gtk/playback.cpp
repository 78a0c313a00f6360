#include "platform/gtk/playback.h"

#include "platform/gtk/media/addresses.h"
#include "platform/gtk/media/protocol.h"
#include "platform/gtk/utf8_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace nilo::gtk {

using namespace mediaplayer;
namespace say = media::say;

static_assert(media::state::kPlaying == wmppsPlaying && media::state::kPaused == wmppsPaused &&
                  media::state::kReady == wmppsReady && media::state::kTransitioning == wmppsTransitioning &&
                  media::state::kMediaEnded == wmppsMediaEnded && media::state::kBuffering == wmppsBuffering,
              "the media process tells the Windows control's play states");

namespace {

constexpr double kLongestSeekSeconds = 1e7;
// A failure's reason or a subtitle line as shown: a few lines, not a book.
constexpr size_t kLongestDetail = 300;
// The next film's process starts this long after this one's first picture,
// so that it does not take the first picture's time.
constexpr guint kNextProcessDelayMs = 1000;
// At most one film fetched ahead in this time.
constexpr gint64 kFetchAheadSpacingUs = G_USEC_PER_SEC;
constexpr const char* kLostText = "The player stopped.";
constexpr const char* kHungText = "The player stopped answering.";
constexpr const char* kNoProcessText = "nilo-vod-media cannot be started.";
// A film's process that says nothing for this long (it says it is alive
// every second) has hung: it is ended and the film is lost.
constexpr gint64 kLongestSilenceUs = 6 * G_USEC_PER_SEC;
constexpr guint kWatchMs = 1000;

// The viewer's text for why the media process says a film cannot play;
// null for a word it does not know.
const char* WhyText(const std::string& why) {
    namespace w = media::why;
    static const std::pair<const char*, const char*> texts[] = {
        {w::kNotWeb, "The film is not on the web: it cannot be played from there."},
        {w::kNotFound, "The film is not on its server."},
        {w::kUnreachable, "The film's server cannot be reached."},
        {w::kUnplayable, "The film is damaged, or of a kind this seat cannot play."},
        {w::kTooLarge, "The film's pictures are too large for this seat."},
        {w::kCut, "The film ended early: it is incomplete on its server."},
        {w::kNoPlayer, "The seat's media player is incomplete."},
    };
    for (const auto& [word, text] : texts)
        if (why == word) return text;
    return nullptr;
}

std::string Seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// What the media process says is checked like any input from outside.
std::string ShownText(const std::string& text) {
    GText valid(g_utf8_make_valid(text.c_str(), gssize(std::min(text.size(), kLongestDetail))));
    return valid ? valid.get() : "";
}

}  // namespace

Playback::Playback(Events events) : m_events(std::move(events)), m_view(std::make_unique<FrameView>()) {}

void Playback::Shutdown() {
    if (m_prepareNext) g_source_remove(m_prepareNext);
    m_prepareNext = 0;
    if (m_watch) g_source_remove(m_watch);
    m_watch = 0;
    m_ahead.reset();
    m_process.reset();
    m_view.reset();
}

void Playback::Send(const char* verb, const std::string& rest) {
    // A process that cannot take it is gone: that ends the film.
    if (m_process) m_process->Send(verb, rest);
}

void Playback::Open(const std::u16string& url) {
    m_url = url;
    if (url.empty()) {
        Stop();
        return;
    }
    Leave(wmppsTransitioning);
    Start();
}

// Links that come faster than a player opens are not fetched ahead: a page
// that fires them starts no process for each.
void Playback::FetchAhead(const std::u16string& url) {
    m_ahead.reset();
    const gint64 now = g_get_monotonic_time();
    const bool soon = now - m_lastFetchAhead < kFetchAheadSpacingUs;
    m_lastFetchAhead = now;
    if (soon) return;
    const std::string address = media::FilmAddress(Utf8(url));
    if (media::IsWebAddress(address)) m_ahead = FilmAhead::Fetch(address, m_audioDevice);
}

// The open address from the top, in a new media process, or in the one that
// fetched it ahead.
void Playback::Start() {
    const std::string address = media::FilmAddress(Utf8(m_url));
    if (!media::IsWebAddress(address)) {
        m_ahead.reset();
        if (m_events.refused) m_events.refused(m_url);
        Fail(WhyText(media::why::kNotWeb));
        return;
    }
    if (TakeFilmAhead(address)) return;
    m_process = TakeMediaProcess();
    if (!m_process) {
        Fail(kNoProcessText);
        return;
    }
    Begin();
    Send(say::kAudioDevice, m_audioDevice);
    Send(say::kOpen, address);
}

// The film's process is heard from now on and given the viewer's settings;
// what was known of the last film goes.
void Playback::Begin() {
    m_process->Listen([this](const media::Message& message) { Handle(message); },
                      [this] { Fail(kLostText); });
    m_state = wmppsTransitioning;
    m_position = m_duration = 0;
    m_seeksAsked = 0;
    m_shownFirst = false;
    if (!m_watch) m_watch = g_timeout_add(kWatchMs, OnWatch, this);
    m_events.started();
    Send(say::kVolume, std::to_string(m_volume));
    Send(say::kMute, m_muted ? "1" : "0");
    Send(say::kShowSubtitles, m_subtitles ? "1" : "0");
}

// The film fetched ahead, if it is this one: what its process said while it
// waited is heard now, and it plays on from its first picture.
bool Playback::TakeFilmAhead(const std::string& address) {
    std::unique_ptr<FilmAhead> ahead = std::move(m_ahead);
    if (!ahead || !ahead->Serves(address, m_audioDevice)) return false;
    std::vector<media::Message> said;
    m_process = ahead->Take(&said);
    Begin();
    for (const media::Message& message : said) {
        if (m_process) Handle(message);
        else if (message.fd >= 0) ::close(message.fd);
    }
    if (!m_process) return true;
    // Held is not paused by the viewer: the film is on its way to playing.
    if (m_state == wmppsPaused) m_state = wmppsTransitioning;
    Send(say::kPlay);
    return true;
}

void Playback::Close() {
    Leave(wmppsReady);
    m_url.clear();
}

// Media never opened stays undefined.
void Playback::Stop() { Leave(m_state == wmppsUndefined ? wmppsUndefined : wmppsStopped); }

// The film is left: its process ends, its picture goes.
void Playback::Leave(int32_t state) {
    m_process.reset();
    if (m_watch) g_source_remove(m_watch);
    m_watch = 0;
    if (m_events.subtitle) m_events.subtitle({});
    // The picture memory goes with the process: a film of large pictures
    // leaves nothing held after it.
    if (m_view) m_view->Forget();
    m_state = state;
    m_position = m_duration = 0;
    m_audioTracks = m_audioTrack = 0;
    m_events.stopped();
}

void Playback::Fail(const char* detail) {
    Leave(wmppsReady);
    const std::string shown = detail ? ShownText(detail) : std::string();
    m_events.failed(shown.empty() ? nullptr : shown.c_str());
}

void Playback::Play() {
    if (m_url.empty()) return;
    if (!m_process) {
        // Stopped, or failed: start again from the beginning.
        Leave(wmppsTransitioning);
        Start();
        return;
    }
    // At its end the film plays again from the start.
    if (m_state == wmppsMediaEnded) Seek(0);
    if (m_state == wmppsPaused) m_state = wmppsPlaying;
    Send(say::kPlay);
}

void Playback::Pause() {
    if (!m_process) return;
    if (m_state == wmppsPlaying) m_state = wmppsPaused;
    Send(say::kPause);
}

void Playback::Seek(double seconds) {
    if (!m_process) return;
    const double limit = m_duration > 0 ? m_duration : kLongestSeekSeconds;
    seconds = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, limit);
    if (m_state == wmppsMediaEnded) m_state = wmppsPlaying;
    // Until the process tells where the film is after it, the asked place is the answer.
    m_position = seconds;
    ++m_seeksAsked;
    Send(say::kSeek, Seconds(seconds) + " " + std::to_string(m_seeksAsked));
}

void Playback::SetVolume(int32_t volume) {
    m_volume = std::clamp(volume, 0, 100);
    Send(say::kVolume, std::to_string(m_volume));
}

void Playback::SetMute(bool mute) {
    m_muted = mute;
    Send(say::kMute, mute ? "1" : "0");
}

void Playback::SetStretch(bool stretch) {
    m_stretch = stretch;
    if (m_view) m_view->SetStretch(stretch);
}

void Playback::ShowSubtitles(bool show) {
    m_subtitles = show;
    Send(say::kShowSubtitles, show ? "1" : "0");
}

void Playback::NextAudioTrack() { Send(say::kNextAudioTrack); }

void Playback::Handle(const media::Message& message) {
    const std::string& verb = message.verb;
    if (verb == say::kFrames) {
        int generation = 0, slots = 0;
        unsigned long long bytes = 0;
        if (m_view && std::sscanf(message.rest.c_str(), "%d %d %llu", &generation, &slots, &bytes) == 3)
            m_view->UseMemory(generation, message.fd, slots, size_t(bytes));
        else if (message.fd >= 0)
            ::close(message.fd);
        return;
    }
    if (message.fd >= 0) ::close(message.fd);
    if (verb == say::kFrame) {
        ShowFrame(message.rest);
    } else if (verb == say::kState) {
        const int32_t state = std::atoi(message.rest.c_str());
        if (state >= wmppsUndefined && state <= wmppsReady) m_state = state;
    } else if (verb == say::kTime) {
        double position = 0, duration = 0;
        long seeks = -1;
        if (std::sscanf(message.rest.c_str(), "%lf %lf %ld", &position, &duration, &seeks) == 3 &&
            seeks == m_seeksAsked && std::isfinite(position) && position >= 0) {
            m_position = position;
            if (std::isfinite(duration) && duration >= 0) m_duration = duration;
        }
    } else if (verb == say::kTracks) {
        int audio = 0, current = 0, text = 0;
        if (std::sscanf(message.rest.c_str(), "%d %d %d", &audio, &current, &text) == 3 && audio >= 0 && current >= 0) {
            m_audioTracks = audio;
            m_audioTrack = current;
        }
    } else if (verb == say::kRefused) {
        if (m_events.refused) m_events.refused(Utf16(ShownText(message.rest).c_str()));
    } else if (verb == say::kSubtitle) {
        if (m_events.subtitle) m_events.subtitle(ShownText(message.rest));
    } else if (verb == say::kSilent) {
        if (m_events.silent) m_events.silent(ShownText(message.rest));
    } else if (verb == say::kFailed) {
        Fail(WhyText(message.rest));
    }
}

void Playback::ShowFrame(const std::string& words) {
    int slot = -1, width = 0, height = 0, stride = 0;
    if (!m_view || std::sscanf(words.c_str(), "%d %d %d %d", &slot, &width, &height, &stride) != 4) return;
    FrameView::Slot released;
    if (!m_view->Show(slot, width, height, stride, &released)) released = FrameView::Slot{m_view->Generation(), slot};
    Release(released);
    if (!m_shownFirst) {
        m_shownFirst = true;
        if (!m_prepareNext) m_prepareNext = g_timeout_add(kNextProcessDelayMs, OnPrepareNext, this);
    }
}

void Playback::Release(const FrameView::Slot& slot) {
    if (slot.slot >= 0) Send(say::kRelease, std::to_string(slot.generation) + " " + std::to_string(slot.slot));
}

gboolean Playback::OnWatch(gpointer data) {
    auto* self = static_cast<Playback*>(data);
    if (self->m_process && self->m_process->Answering(kLongestSilenceUs)) return G_SOURCE_CONTINUE;
    self->m_watch = 0;
    if (self->m_process) self->Fail(kHungText);
    return G_SOURCE_REMOVE;
}

gboolean Playback::OnPrepareNext(gpointer self) {
    static_cast<Playback*>(self)->m_prepareNext = 0;
    PrepareMediaProcess();
    return G_SOURCE_REMOVE;
}

}  // namespace nilo::gtk
