// CWMPPlayer4: the window that hosts the media player control, and the
// control's three sub-objects, each taken for one handler and released after.
#pragma once
#include "platform/control_contract.h"
#include "platform/window.h"

namespace nilo {

// Wraps the object from get_controls(). The position goes through as given, so callers keep it
// within the film: at 15 seconds SeekBack works out -5 and sends 0.
class CWMPControls : public COleDispatchDriver {
public:
    using COleDispatchDriver::COleDispatchDriver;
    void play() { InvokeHelper(mediaplayer::DISPID_PLAY, DISPATCH_METHOD, VT_EMPTY, nullptr); }
    void pause() { InvokeHelper(mediaplayer::DISPID_PAUSE, DISPATCH_METHOD, VT_EMPTY, nullptr); }
    // The result is preset, so a call that fills in nothing reads as the start of the film.
    double get_currentPosition() {
        double seconds = 0;
        InvokeHelper(mediaplayer::DISPID_CURRENTPOSITION, DISPATCH_PROPERTYGET, VT_R8, &seconds);
        return seconds;
    }
    void put_currentPosition(double seconds) {
        InvokeHelper(mediaplayer::DISPID_CURRENTPOSITION, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {Variant::R8(seconds)});
    }
};

// Wraps the object from get_settings(). The dialog fetches it afresh for each use instead of
// storing it.
class CWMPSettings : public COleDispatchDriver {
public:
    using COleDispatchDriver::COleDispatchDriver;
    int32_t get_volume() {
        int32_t volume = 0;
        InvokeHelper(mediaplayer::DISPID_VOLUME, DISPATCH_PROPERTYGET, VT_I4, &volume);
        return volume;
    }
    // Does not limit the value. VolumeUp and VolumeDown keep it within 0 to 100: from 98 a step of
    // 5 gives 103, and 100 is sent.
    void put_volume(int32_t volume) { InvokeHelper(mediaplayer::DISPID_VOLUME, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {Variant::I4(volume)}); }
    BOOL get_mute() {
        BOOL on = FALSE;
        InvokeHelper(mediaplayer::DISPID_MUTE, DISPATCH_PROPERTYGET, VT_BOOL, &on);
        return on;
    }
    void put_mute(BOOL on) { InvokeHelper(mediaplayer::DISPID_MUTE, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {Variant::Bool(on)}); }
};

// Wraps the object from get_currentMedia(), which belongs to the film open at that moment, so it
// is fetched again for each question.
class CWMPMedia : public COleDispatchDriver {
public:
    using COleDispatchDriver::COleDispatchDriver;
    // Gives the control's number unfiltered; FilmSeconds is where unusable lengths are turned into
    // 0.
    double get_duration() {
        double seconds = 0;
        InvokeHelper(mediaplayer::DISPID_DURATION, DISPATCH_PROPERTYGET, VT_R8, &seconds);
        return seconds;
    }
};

// Window and dispatch wrapper in one: Create makes the control, and the other methods reach it
// through InvokeHelper. Properties of the player itself are called directly, while position,
// volume and duration go through the three sub-objects.
class CWMPPlayer4 : public CWnd {
public:
    static const CLSID clsid;  // mediaplayer::kClassId

    // On FALSE the window has not been shown. The object can still be called, and its getters then
    // return their preset values.
    virtual BOOL Create(const std::u16string& windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // SetMedia calls only this to start a film; no play() follows.
    void put_URL(const std::u16string& url) { InvokeHelper(mediaplayer::DISPID_URL, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {Variant::Str(url)}); }
    void close() { InvokeHelper(mediaplayer::DISPID_CLOSE, DISPATCH_METHOD, VT_EMPTY, nullptr); }
    // The caller shares ownership, so the sub-object lives at least as long as the returned
    // pointer is held. The pointer may be null.
    std::shared_ptr<IDispatch> get_controls() { return GetObject(mediaplayer::DISPID_CONTROLS); }
    std::shared_ptr<IDispatch> get_settings() { return GetObject(mediaplayer::DISPID_SETTINGS); }
    std::shared_ptr<IDispatch> get_currentMedia() { return GetObject(mediaplayer::DISPID_CURRENTMEDIA); }
    // Without a control this reads 0: neither playing nor paused.
    int32_t get_playState() {
        int32_t state = 0;
        InvokeHelper(mediaplayer::DISPID_PLAYSTATE, DISPATCH_PROPERTYGET, VT_I4, &state);
        return state;
    }
    // Enter reads this to switch the state over, and Escape reads it to choose between leaving
    // full screen and closing the player.
    BOOL get_fullScreen() {
        BOOL on = FALSE;
        InvokeHelper(mediaplayer::DISPID_FULLSCREEN, DISPATCH_PROPERTYGET, VT_BOOL, &on);
        return on;
    }
    void put_fullScreen(BOOL on) { InvokeHelper(mediaplayer::DISPID_FULLSCREEN, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {Variant::Bool(on)}); }
    void put_enableContextMenu(BOOL on) { InvokeHelper(mediaplayer::DISPID_ENABLECONTEXTMENU, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {Variant::Bool(on)}); }
    void put_uiMode(const std::u16string& mode) { InvokeHelper(mediaplayer::DISPID_UIMODE, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {Variant::Str(mode)}); }
    void put_stretchToFit(BOOL on) { InvokeHelper(mediaplayer::DISPID_STRETCHTOFIT, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {Variant::Bool(on)}); }
    // The kiosk's own: subtitles shown, the next audio track, the device
    // films play their sound on.
    BOOL get_showSubtitles() {
        // Preset to TRUE, unlike the other switches: if nothing is read, subtitles count as shown,
        // and the S key asks for them to be turned off.
        BOOL on = TRUE;
        InvokeHelper(mediaplayer::DISPID_SHOWSUBTITLES, DISPATCH_PROPERTYGET, VT_BOOL, &on);
        return on;
    }
    void put_showSubtitles(BOOL on) {
        InvokeHelper(mediaplayer::DISPID_SHOWSUBTITLES, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {Variant::Bool(on)});
    }
    void nextAudioTrack() { InvokeHelper(mediaplayer::DISPID_NEXTAUDIOTRACK, DISPATCH_METHOD, VT_EMPTY, nullptr); }
    // The dialog calls this only with a device name that is not empty, which leaves the control's
    // own choice in place otherwise.
    void put_audioDevice(const std::u16string& device) {
        InvokeHelper(mediaplayer::DISPID_AUDIODEVICE, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {Variant::Str(device)});
    }

private:
    // The pointer starts out null and stays so if the control supplies no object.
    std::shared_ptr<IDispatch> GetObject(DISPID dispid) {
        std::shared_ptr<IDispatch> object;
        InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_DISPATCH, &object);
        return object;
    }
};

}  // namespace nilo
