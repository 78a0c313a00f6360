// Playback of one medium at a time, as the Windows control's play states
// tell it, with the film decoded in a media process of its own
// (nilo-vod-media): nothing a film, a playlist or a film server sends is
// opened, demuxed or decoded in the kiosk. The kiosk only shows the pictures
// the process hands over and keeps what it last heard (state, position,
// duration), so no call ever waits for the film; a process that dies or
// stops answering is a film that cannot be played. It knows nothing of
// dispatch ids; it tells its owner through Events.
#pragma once

#include "platform/control_contract.h"
#include "platform/gtk/film_ahead.h"
#include "platform/gtk/frame_view.h"
#include "platform/gtk/media_process.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nilo::gtk {

class Playback {
public:
    struct Events {
        std::function<void()> started;                          // media starts: its picture may show
        std::function<void()> stopped;                          // media stopped or closed: nothing to show
        std::function<void(const char* detail)> failed;         // cannot play; detail may be null
        std::function<void(const std::u16string& address)> refused;  // the film asked for a non-web address
        std::function<void(const std::string& why)> silent;     // the film plays without sound
        std::function<void(const std::string& line)> subtitle;  // the subtitle line to show; empty: none
    };

    explicit Playback(Events events);
    ~Playback() { Shutdown(); }
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // The widget the pictures are shown in.
    GtkWidget* VideoWidget() const { return m_view ? m_view->Widget() : nullptr; }
    // Ends the film's process and lets go of the picture.
    void Shutdown();

    // An empty address stops.
    void Open(const std::u16string& url);
    // The address about to be opened: it is fetched now, and Open of the
    // same address finds it at its first picture.
    void FetchAhead(const std::u16string& url);
    const std::u16string& Url() const { return m_url; }
    void Close();
    void Play();
    void Pause();
    void Stop();
    void Seek(double seconds);
    void SetVolume(int32_t volume);
    int32_t Volume() const { return m_volume; }
    void SetMute(bool mute);
    bool Muted() const { return m_muted; }
    void SetStretch(bool stretch);
    bool Stretch() const { return m_stretch; }
    // The device films play their sound on (audio_device of config.ini);
    // empty: the system's.
    void SetAudioDevice(const std::string& device) { m_audioDevice = device; }
    void ShowSubtitles(bool show);
    bool SubtitlesShown() const { return m_subtitles; }
    void NextAudioTrack();
    int AudioTracks() const { return m_audioTracks; }
    int AudioTrack() const { return m_audioTrack; }

    // One of the Windows control's play states.
    int32_t State() const { return m_state; }
    // Media is open (playing, paused, buffering or at its end).
    bool Active() const { return m_process != nullptr; }
    double Position() const { return m_position; }
    double Duration() const { return m_duration; }

private:
    void Start();
    bool TakeFilmAhead(const std::string& address);
    void Begin();
    void Handle(const media::Message& message);
    void ShowFrame(const std::string& words);
    void Release(const FrameView::Slot& slot);
    void Leave(int32_t state);
    void Fail(const char* detail);
    void Send(const char* verb, const std::string& rest = {});
    static gboolean OnPrepareNext(gpointer self);
    static gboolean OnWatch(gpointer self);

    Events m_events;
    std::unique_ptr<FrameView> m_view;
    std::unique_ptr<MediaProcess> m_process;
    std::unique_ptr<FilmAhead> m_ahead;
    gint64 m_lastFetchAhead = G_MININT64 / 2;  // monotonic microseconds
    guint m_prepareNext = 0;
    guint m_watch = 0;           // looks every second that the film's process still answers
    bool m_shownFirst = false;

    std::u16string m_url;
    std::string m_audioDevice;
    bool m_stretch = false;
    int32_t m_volume = 50;
    bool m_muted = false;
    bool m_subtitles = true;
    int m_audioTracks = 0, m_audioTrack = 0;

    int32_t m_state = mediaplayer::wmppsUndefined;
    double m_position = 0;
    double m_duration = 0;
    long m_seeksAsked = 0;  // the position heard is only taken once it follows the last of them
};

}  // namespace nilo::gtk
