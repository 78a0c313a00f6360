// The media player control on GStreamer: the face the program drives by
// dispatch id, with the numbers and play states of the Windows Media Player
// control, so it cannot tell the two apart. Playback does the playing and
// PlayerView the showing; this file turns calls into theirs.
#include "platform/control_contract.h"
#include "platform/gtk/gtk_peer.h"
#include "platform/gtk/playback.h"
#include "platform/gtk/player_view.h"
#include "platform/gtk/screensaver.h"
#include "platform/gtk/utf8_text.h"
#include "platform/gtk/window_parts.h"
#include "platform/resources.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace nilo::gtk {

namespace {

using namespace mediaplayer;

constexpr guint kTransportIntervalMs = 250;

// The value of a property put, seen through a by-reference variant.
const Variant* PutValue(const DISPPARAMS& params) {
    if (params.rgvarg.empty()) return nullptr;
    const Variant* value = &params.rgvarg[0];
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
    return value;
}

HRESULT ToBool(const Variant* v, bool* out) {
    if (!v) return DISP_E_BADPARAMCOUNT;
    switch (unsigned(v->vt)) {
    case VT_BOOL: *out = v->boolVal != VARIANT_FALSE; return S_OK;
    case VT_I4: *out = v->lVal != 0; return S_OK;
    case VT_R8: *out = v->dblVal != 0; return S_OK;
    case VT_BYREF | VT_BOOL:
        if (!v->pboolVal) return DISP_E_TYPEMISMATCH;
        *out = *v->pboolVal != VARIANT_FALSE;
        return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ToDouble(const Variant* v, double* out) {
    if (!v) return DISP_E_BADPARAMCOUNT;
    if (v->vt == VT_R8) *out = v->dblVal;
    else if (v->vt == VT_I4) *out = v->lVal;
    else return DISP_E_TYPEMISMATCH;
    return S_OK;
}

HRESULT ToText(const Variant* v, std::u16string* out) {
    if (!v) return DISP_E_BADPARAMCOUNT;
    if (const std::u16string* text = TextIn(v)) *out = *text;
    else if (v->vt == VT_EMPTY) out->clear();
    else return DISP_E_TYPEMISMATCH;
    return S_OK;
}

// A get answers only a call that asks for one.
HRESULT Give(WORD flags, Variant* result, Variant value) {
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (result) *result = std::move(value);
    return S_OK;
}

enum class Part { Controls, Settings, Media };

class MediaPlayer;

// controls, settings and currentMedia: they reach the player through a weak
// reference, so one kept past the control's end fails its calls instead of
// touching freed memory.
class PlayerPart : public IDispatch {
public:
    PlayerPart(std::weak_ptr<MediaPlayer> player, Part part) : m_player(std::move(player)), m_part(part) {}
    HRESULT Invoke(DISPID dispid, LCID, WORD flags, DISPPARAMS& params, Variant* result, EXCEPINFO*,
                   UINT*) override;

private:
    std::weak_ptr<MediaPlayer> m_player;
    Part m_part;
};

class MediaPlayer : public IDispatch {
public:
    MediaPlayer();
    ~MediaPlayer() override { Shutdown(); }
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    GtkWidget* Widget() const { return m_view.Widget(); }
    void WarmUpView() { m_view.WarmUp(); }
    // Stops playback and lets go of every GStreamer and GTK object; later
    // calls fail. The widget itself stays with whoever else holds it.
    void Shutdown();

    HRESULT Invoke(DISPID dispid, LCID, WORD flags, DISPPARAMS& params, Variant* result, EXCEPINFO*,
                   UINT*) override;
    HRESULT InvokePart(Part part, DISPID dispid, WORD flags, DISPPARAMS& params, Variant* result);
    // Told when media cannot be played, after the player shows why; when
    // the film asked for an address that is not the web's; when it plays
    // without sound.
    void OnFailed(std::function<void(const std::string& why)> failed) { m_failed = std::move(failed); }
    void OnRefused(std::function<void(const std::u16string&)> refused) { m_refused = std::move(refused); }
    void OnSilent(std::function<void(const std::string&)> silent) { m_silent = std::move(silent); }
    // A video link was caught: the film its player is about to be given.
    bool IsShutDown() const { return m_shutDown; }
    void FetchAhead(const std::u16string& url) {
        if (!m_shutDown) m_playback.FetchAhead(url);
    }

private:
    void SetUiMode(const std::u16string& mode);
    void SetFullScreen(bool on);
    void UpdateTransport();
    void LeaveMedia();

    // What the viewer does and sees: the bar's targets, and the signs of
    // what a key, the wheel or the bar did.
    ControlBar::Actions BarActions();
    void CloseFromFullScreen();
    void PlayOrPause();
    void Pause();
    void Play();
    void Seek(double seconds);
    void SetVolume(int32_t volume);
    void SetMute(bool mute);
    void ShowSubtitles(bool show);
    void NextAudioTrack();
    void Sign(UINT text, const std::string& more = {});

    std::shared_ptr<IDispatch> Sub(std::shared_ptr<PlayerPart>& part, Part kind);

    static gboolean OnTick(gpointer self);

    bool m_shutDown = false;
    std::function<void(const std::string&)> m_failed;
    std::function<void(const std::u16string&)> m_refused;
    std::function<void(const std::string&)> m_silent;
    PlayerView m_view{BarActions(), [this] { CloseFromFullScreen(); }};
    Playback m_playback;
    guint m_tick = 0;

    std::shared_ptr<PlayerPart> m_controls, m_settings, m_media;

    std::u16string m_uiMode = u"full";
    bool m_contextMenu = true;
};

HRESULT PlayerPart::Invoke(DISPID dispid, LCID, WORD flags, DISPPARAMS& params, Variant* result, EXCEPINFO*,
                           UINT*) {
    auto player = m_player.lock();
    if (!player) return E_UNEXPECTED;
    return player->InvokePart(m_part, dispid, flags, params, result);
}

MediaPlayer::MediaPlayer()
    : m_playback(Playback::Events{
          [this] { m_view.ShowPicture(); },
          [this] {
              m_view.HideError();
              LeaveMedia();
          },
          [this](const char* detail) {
              LeaveMedia();
              m_view.ShowError(detail);
              if (m_failed) m_failed(detail ? detail : "");
          },
          [this](const std::u16string& address) {
              if (m_refused) m_refused(address);
          },
          [this](const std::string& why) {
              // The film plays on; the viewer knows why it is silent.
              m_view.Notice(Utf8(LoadResourceString(IDS_NO_SOUND)));
              if (m_silent) m_silent(why);
          },
          [this](const std::string& line) { m_view.ShowSubtitle(line); },
      }) {
    m_view.SetVideo(m_playback.VideoWidget());
    m_tick = g_timeout_add(kTransportIntervalMs, OnTick, this);
}

// Stopped media leaves no picture, no full screen and no time behind.
void MediaPlayer::LeaveMedia() {
    m_view.HidePicture();
    m_view.SetFullScreen(false);
    UpdateTransport();
}

void MediaPlayer::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    if (m_tick) g_source_remove(m_tick);
    m_tick = 0;
    // The pipeline stops before the full-screen window, which holds the
    // video, is destroyed.
    m_playback.Shutdown();
    m_view.Shutdown();
}

std::shared_ptr<IDispatch> MediaPlayer::Sub(std::shared_ptr<PlayerPart>& part, Part kind) {
    if (!part) part = std::make_shared<PlayerPart>(std::static_pointer_cast<MediaPlayer>(shared_from_this()), kind);
    return part;
}

HRESULT MediaPlayer::Invoke(DISPID dispid, LCID, WORD flags, DISPPARAMS& params, Variant* result, EXCEPINFO*,
                            UINT*) {
    if (m_shutDown) return E_UNEXPECTED;
    const bool put = flags & DISPATCH_PROPERTYPUT;
    const Variant* value = put ? PutValue(params) : nullptr;
    HRESULT hr = S_OK;
    switch (dispid) {
    case DISPID_URL: {
        if (!put) return Give(flags, result, Variant::Str(m_playback.Url()));
        std::u16string url;
        if (SUCCEEDED(hr = ToText(value, &url))) m_playback.Open(url);
        return hr;
    }
    case DISPID_CLOSE:
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        m_playback.Close();
        return S_OK;
    case DISPID_CONTROLS:
        return put ? DISP_E_MEMBERNOTFOUND : Give(flags, result, Variant::Dispatch(Sub(m_controls, Part::Controls)));
    case DISPID_SETTINGS:
        return put ? DISP_E_MEMBERNOTFOUND : Give(flags, result, Variant::Dispatch(Sub(m_settings, Part::Settings)));
    case DISPID_CURRENTMEDIA:
        return put ? DISP_E_MEMBERNOTFOUND : Give(flags, result, Variant::Dispatch(Sub(m_media, Part::Media)));
    case DISPID_PLAYSTATE:
        return put ? DISP_E_MEMBERNOTFOUND : Give(flags, result, Variant::I4(m_playback.State()));
    case DISPID_FULLSCREEN: {
        if (!put) return Give(flags, result, Variant::Bool(m_view.FullScreen()));
        bool on = false;
        if (SUCCEEDED(hr = ToBool(value, &on))) SetFullScreen(on);
        return hr;
    }
    case DISPID_ENABLECONTEXTMENU:
        // The video has no menu of its own either way; the value is kept.
        if (!put) return Give(flags, result, Variant::Bool(m_contextMenu));
        return ToBool(value, &m_contextMenu);
    case DISPID_UIMODE: {
        if (!put) return Give(flags, result, Variant::Str(m_uiMode));
        std::u16string mode;
        if (SUCCEEDED(hr = ToText(value, &mode))) SetUiMode(mode);
        return hr;
    }
    case DISPID_AUDIODEVICE: {
        if (!put) return DISP_E_MEMBERNOTFOUND;
        std::u16string device;
        if (SUCCEEDED(hr = ToText(value, &device))) m_playback.SetAudioDevice(Utf8(device));
        return hr;
    }
    case DISPID_SHOWSUBTITLES: {
        if (!put) return Give(flags, result, Variant::Bool(m_playback.SubtitlesShown()));
        bool show = true;
        if (SUCCEEDED(hr = ToBool(value, &show))) ShowSubtitles(show);
        return hr;
    }
    case DISPID_NEXTAUDIOTRACK:
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        NextAudioTrack();
        return S_OK;
    case DISPID_STRETCHTOFIT: {
        if (!put) return Give(flags, result, Variant::Bool(m_playback.Stretch()));
        bool stretch = false;
        if (SUCCEEDED(hr = ToBool(value, &stretch))) m_playback.SetStretch(stretch);
        return hr;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT MediaPlayer::InvokePart(Part part, DISPID dispid, WORD flags, DISPPARAMS& params, Variant* result) {
    if (m_shutDown) return E_UNEXPECTED;
    const bool put = flags & DISPATCH_PROPERTYPUT;
    const bool method = flags & DISPATCH_METHOD;
    const Variant* value = put ? PutValue(params) : nullptr;
    HRESULT hr = S_OK;
    switch (part) {
    case Part::Controls:
        switch (dispid) {
        case DISPID_PLAY:
        case DISPID_STOP:
        case DISPID_PAUSE:
            if (!method) return DISP_E_MEMBERNOTFOUND;
            if (dispid == DISPID_PLAY) Play();
            else if (dispid == DISPID_PAUSE) Pause();
            else m_playback.Stop();
            return S_OK;
        case DISPID_CURRENTPOSITION: {
            if (!put) return Give(flags, result, Variant::R8(m_playback.Position()));
            double seconds = 0;
            if (SUCCEEDED(hr = ToDouble(value, &seconds))) Seek(seconds);
            return hr;
        }
        }
        break;
    case Part::Settings:
        if (dispid == DISPID_MUTE) {
            if (!put) return Give(flags, result, Variant::Bool(m_playback.Muted()));
            bool mute = false;
            if (SUCCEEDED(hr = ToBool(value, &mute))) SetMute(mute);
            return hr;
        }
        if (dispid == DISPID_VOLUME) {
            if (!put) return Give(flags, result, Variant::I4(m_playback.Volume()));
            double volume = 0;
            if (SUCCEEDED(hr = ToDouble(value, &volume)))
                SetVolume(int32_t(std::lround(std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 100.0))));
            return hr;
        }
        break;
    case Part::Media:
        if (dispid == DISPID_DURATION)
            return put ? DISP_E_MEMBERNOTFOUND : Give(flags, result, Variant::R8(m_playback.Duration()));
        break;
    }
    return DISP_E_MEMBERNOTFOUND;
}

void MediaPlayer::SetUiMode(const std::u16string& mode) {
    m_uiMode = mode;
    std::string name = Utf8(mode);
    bool bar = g_ascii_strcasecmp(name.c_str(), "none") != 0 && g_ascii_strcasecmp(name.c_str(), "invisible") != 0;
    m_view.SetTransportVisible(bar);
    UpdateTransport();
}

// Only open media goes full screen, as with the Windows control.
void MediaPlayer::SetFullScreen(bool on) {
    if (on && !m_playback.Active()) return;
    m_view.SetFullScreen(on);
}

void MediaPlayer::UpdateTransport() {
    ControlBar::State state;
    state.position = m_playback.Position();
    state.duration = m_playback.Duration();
    state.playing = m_playback.State() == wmppsPlaying || m_playback.State() == wmppsBuffering ||
                    m_playback.State() == wmppsTransitioning;
    state.volume = m_playback.Volume();
    state.muted = m_playback.Muted();
    state.fullScreen = m_view.FullScreen();
    m_view.ShowState(state);
}

ControlBar::Actions MediaPlayer::BarActions() {
    ControlBar::Actions actions;
    actions.playPause = [this] { PlayOrPause(); };
    actions.seek = [this](double seconds) { Seek(seconds); };
    actions.volume = [this](int volume) { SetVolume(volume); };
    actions.mute = [this] { SetMute(!m_playback.Muted()); };
    actions.fullScreen = [this] { SetFullScreen(!m_view.FullScreen()); };
    return actions;
}

// The full-screen close control is the player window's close box.
void MediaPlayer::CloseFromFullScreen() {
    m_view.SetFullScreen(false);
    if (CWnd* control = WindowOf(m_view.Widget()))
        if (CWnd* window = control->GetParent()) window->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

// The bar's play target: as Space, and a film at its end plays again.
void MediaPlayer::PlayOrPause() {
    if (m_playback.State() == wmppsPlaying) Pause();
    else Play();
}

void MediaPlayer::Pause() {
    const bool playing = m_playback.State() == wmppsPlaying;
    m_playback.Pause();
    if (playing) Sign(IDS_SIGN_PAUSE);
    UpdateTransport();
}

void MediaPlayer::Play() {
    const bool resumes = m_playback.State() == wmppsPaused || m_playback.State() == wmppsMediaEnded;
    m_playback.Play();
    if (resumes) Sign(IDS_SIGN_PLAY);
    UpdateTransport();
}

// A seek's sign: which way, and where the film now is.
void MediaPlayer::Seek(double seconds) {
    const double from = m_playback.Position();
    if (!m_playback.Active()) return;
    m_playback.Seek(seconds);
    const double to = m_playback.Position();
    m_view.Sign(std::string(to >= from ? "\u25B6\u25B6 " : "\u25C0\u25C0 ") + ClockText(to));
    UpdateTransport();
}

void MediaPlayer::SetVolume(int32_t volume) {
    m_playback.SetVolume(volume);
    Sign(IDS_SIGN_VOLUME, std::to_string(m_playback.Volume()));
    UpdateTransport();
}

void MediaPlayer::SetMute(bool mute) {
    m_playback.SetMute(mute);
    Sign(mute ? IDS_SIGN_MUTE : IDS_SIGN_SOUND_ON);
    UpdateTransport();
}

void MediaPlayer::ShowSubtitles(bool show) {
    m_playback.ShowSubtitles(show);
    Sign(show ? IDS_SIGN_SUBTITLES_ON : IDS_SIGN_SUBTITLES_OFF);
}

void MediaPlayer::NextAudioTrack() {
    m_playback.NextAudioTrack();
    const int tracks = std::max(1, m_playback.AudioTracks());
    Sign(IDS_SIGN_AUDIO_TRACK, std::to_string((m_playback.AudioTrack() + 1) % tracks + 1) + "/" + std::to_string(tracks));
}

void MediaPlayer::Sign(UINT text, const std::string& more) {
    std::string sign = Utf8(LoadResourceString(text));
    if (!more.empty()) sign += " " + more;
    m_view.Sign(sign);
}

gboolean MediaPlayer::OnTick(gpointer self) {
    static_cast<MediaPlayer*>(self)->UpdateTransport();
    return G_SOURCE_CONTINUE;
}

class PlayerPeer : public GtkPeer {
public:
    PlayerPeer(CWnd& wnd, std::shared_ptr<MediaPlayer> player)
        : GtkPeer(wnd, player->Widget()), m_player(std::move(player)), m_keepScreenOn(Widget()) {
        m_player->OnFailed([this](const std::string& why) {
            RaisePlayerEvent(Window(), PlayerEvent{DISPID_MEDIAERROR, Utf16(why.c_str())});
        });
        m_player->OnRefused([this](const std::u16string& address) {
            RaisePlayerEvent(Window(), PlayerEvent{DISPID_ADDRESSREFUSED, address});
        });
        m_player->OnSilent([this](const std::string& why) {
            RaisePlayerEvent(Window(), PlayerEvent{DISPID_NOSOUND, Utf16(why.c_str())});
        });
    }
    // The media stops with the window, even if someone still holds the control.
    ~PlayerPeer() override {
        m_player->OnFailed(nullptr);
        m_player->OnRefused(nullptr);
        m_player->OnSilent(nullptr);
        m_player->Shutdown();
    }
    std::shared_ptr<IDispatch> Control() const override { return m_player; }

private:
    std::shared_ptr<MediaPlayer> m_player;
    // While the player is on the screen the desktop does not blank it.
    ScreenSaverInhibitor m_keepScreenOn;
};

}  // namespace

namespace {
// The seat's player: made ahead of the first video, then the control's. Only
// a weak reference is kept here: whoever asked for it owns it.
std::weak_ptr<MediaPlayer>& SeatPlayer() {
    static std::weak_ptr<MediaPlayer> player;
    return player;
}

// The seat's player while it can still play (a closed control's cannot).
std::shared_ptr<MediaPlayer> LivePlayer() {
    std::shared_ptr<MediaPlayer> player = SeatPlayer().lock();
    return player && !player->IsShutDown() ? player : nullptr;
}
}  // namespace

std::shared_ptr<void> PreparePlayback() {
    if (auto ready = LivePlayer()) return ready;
    // The player's view is drawn once, so the first click finds it ready.
    auto player = std::make_shared<MediaPlayer>();
    SeatPlayer() = player;
    player->WarmUpView();
    return player;
}

std::unique_ptr<GtkPeer> CreatePlayerPeer(CWnd& wnd) {
    std::shared_ptr<MediaPlayer> player = LivePlayer();
    if (!player) {
        player = std::make_shared<MediaPlayer>();
        SeatPlayer() = player;
    }
    return std::make_unique<PlayerPeer>(wnd, std::move(player));
}

}  // namespace nilo::gtk

namespace nilo::backend {

void FetchVideoAhead(const std::u16string& url) {
    if (auto player = gtk::LivePlayer()) player->FetchAhead(url);
}

}  // namespace nilo::backend
