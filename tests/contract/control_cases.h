// What every backend's two real controls must answer alike, by dispatch id,
// as the kiosk calls them: one table of cases per control, each case a
// function of a Rig the test binary gives (its loop, a loopback server and
// a way to report a failed check). The binary runs each case as a test of
// its own framework, or skips it with a reason where its control cannot.
// Include it before any header of the system's (it declares portable types).
#pragma once
#include "platform/control_contract.h"
#include "platform/window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nilo::contract {

// What a case needs of the binary that runs it.
struct Rig {
    // Records a failed check of the running case; the case goes on.
    std::function<void(const char* file, int line, const char* what)> fail;
    // Runs the backend's loop until done() holds; false when a generous
    // limit passed first.
    std::function<bool(const std::function<bool()>& done)> runUntil;
    // A loopback HTTP server: the address of path on it, and the paths it
    // has been asked for. "/page" is a small HTML page.
    std::function<std::u16string(const std::string& path)> serverUrl;
    std::function<std::vector<std::string>()> served;
    // "http://127.0.0.1:port" for a loopback port nobody listens on.
    std::function<std::u16string()> closedPortUrl;
};

struct Case {
    const char* name;
    void (*run)(Rig& rig);
};

#define NILO_CONTRACT_CHECK(expr) ((expr) ? void() : rig.fail(__FILE__, __LINE__, #expr))

// A top-level window hosting one control; it records every event of the
// browser, however its backend raises it (COM's arguments on Windows, plain
// values elsewhere), and cancels each BeforeNavigate2 whose address holds
// "cancel".
class ControlHost : public CWnd {
public:
    struct Event {
        DISPID dispid = 0;
        bool wellFormed = false;  // COM's arguments of the Windows control's event; plain values always are
        bool topLevel = false;    // raised for the page, naming the control itself, not a frame
        std::u16string url;
        int32_t code = 0;  // NavigateError's StatusCode
    };

    explicit ControlHost(const CLSID& clsid) {
        if (!CreateWindowOfKind(WindowKind::Dialog, WS_POPUP | WS_VISIBLE, RECT{0, 0, 640, 480}, nullptr, 0,
                                u"contract host"))
            return;
        ShowWindow(SW_SHOW);
        if (m_control.CreateControl(clsid, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 640, 480}, this, kControlId))
            control = m_control.GetControlDispatch();
    }

    BOOL OnBrowserEvent(UINT, BrowserEvent& raised) override {
        Event event{raised.dispid, true, !raised.frame, raised.url, raised.code};
        if (Cancels(event)) raised.cancel = true;
        events.push_back(std::move(event));
        return TRUE;
    }

    BOOL OnControlEvent(UINT, DISPID dispid, DISPPARAMS& params) override {
        using namespace webbrowser;
        auto& a = params.rgvarg;  // the last argument first
        std::vector<VARTYPE> types;
        for (auto it = a.rbegin(); it != a.rend(); ++it) types.push_back(it->vt);
        auto text = [&](size_t i) {  // the natural order's i-th argument, a string by reference
            const Variant& v = a[a.size() - 1 - i];
            return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal && v.pvarVal->vt == VT_BSTR ? v.pvarVal->bstrVal
                                                                                           : std::u16string();
        };
        const auto byRef = VARTYPE(VT_BYREF | VT_VARIANT), cancel = VARTYPE(VT_BYREF | VT_BOOL);
        Event event;
        event.dispid = dispid;
        event.topLevel = !a.empty() && a.back().vt == VT_DISPATCH && a.back().pdispVal == control;
        if (dispid == DISPID_BEFORENAVIGATE2) {
            event.wellFormed = types == std::vector<VARTYPE>{VT_DISPATCH, byRef, byRef, byRef, byRef, byRef, cancel};
        } else if (dispid == DISPID_NAVIGATEERROR) {
            event.wellFormed = types == std::vector<VARTYPE>{VT_DISPATCH, byRef, byRef, byRef, cancel} &&
                               a[1].pvarVal && a[1].pvarVal->vt == VT_I4;
            if (event.wellFormed) event.code = a[1].pvarVal->lVal;
        } else if (dispid == DISPID_DOCUMENTCOMPLETE) {
            event.wellFormed = types == std::vector<VARTYPE>{VT_DISPATCH, byRef};
        }
        if (event.wellFormed) event.url = text(1);
        if (event.wellFormed && dispid != DISPID_DOCUMENTCOMPLETE && Cancels(event) && a[0].pboolVal)
            *a[0].pboolVal = VARIANT_TRUE;
        events.push_back(std::move(event));
        return TRUE;
    }

    const Event* Find(DISPID dispid) const {
        for (const Event& e : events)
            if (e.dispid == dispid) return &e;
        return nullptr;
    }

    std::shared_ptr<IDispatch> control;  // null when the control was not created
    std::vector<Event> events;

private:
    static bool Cancels(const Event& event) {
        return event.dispid == webbrowser::DISPID_BEFORENAVIGATE2 && event.url.find(u"cancel") != std::u16string::npos;
    }

    static constexpr UINT kControlId = 2001;
    CWnd m_control;
};

// One call by dispatch id, with its result as the control gave it.
struct Answer {
    HRESULT hr = E_FAIL;
    Variant value;
};
inline Answer Call(IDispatch* disp, DISPID dispid, WORD flags, std::vector<Variant> args = {}) {
    Answer answer;
    if (!disp) return answer;
    DISPPARAMS params{std::vector<Variant>(args.rbegin(), args.rend())};
    answer.hr = disp->Invoke(dispid, LOCALE_SYSTEM_DEFAULT, flags, params, &answer.value, nullptr, nullptr);
    return answer;
}
inline Answer Get(IDispatch* disp, DISPID dispid) { return Call(disp, dispid, DISPATCH_PROPERTYGET); }
inline Answer Put(IDispatch* disp, DISPID dispid, Variant value) {
    return Call(disp, dispid, DISPATCH_PROPERTYPUT, {std::move(value)});
}
inline bool IsDispatch(const Answer& a) { return a.hr == S_OK && a.value.vt == VT_DISPATCH && a.value.pdispVal; }

// A dispatch id neither control has.
constexpr DISPID kUnknownDispid = 0x6E6F;

// ---- the media player ----------------------------------------------------------

namespace player {

using namespace mediaplayer;

inline bool IsPlayState(int32_t state) {
    for (int32_t known : {wmppsUndefined, wmppsStopped, wmppsPaused, wmppsPlaying, wmppsBuffering, wmppsMediaEnded,
                          wmppsTransitioning, wmppsReady})
        if (state == known) return true;
    return false;
}

inline void PlayStateIsOneOfTheStates(Rig& rig) {
    ControlHost host(ClassId());
    const Answer state = Get(host.control.get(), DISPID_PLAYSTATE);
    NILO_CONTRACT_CHECK(state.hr == S_OK);
    NILO_CONTRACT_CHECK(state.value.vt == VT_I4);
    NILO_CONTRACT_CHECK(IsPlayState(state.value.lVal));
}

inline void ControlsSettingsAndMediaAreObjects(Rig& rig) {
    ControlHost host(ClassId());
    NILO_CONTRACT_CHECK(IsDispatch(Get(host.control.get(), DISPID_CONTROLS)));
    NILO_CONTRACT_CHECK(IsDispatch(Get(host.control.get(), DISPID_SETTINGS)));
    NILO_CONTRACT_CHECK(IsDispatch(Get(host.control.get(), DISPID_CURRENTMEDIA)));
}

// The volume put is the volume read; one out of range reads back within it.
inline void VolumeRoundTripsWithinItsRange(Rig& rig) {
    ControlHost host(ClassId());
    const Answer settings = Get(host.control.get(), DISPID_SETTINGS);
    IDispatch* s = settings.value.pdispVal.get();
    NILO_CONTRACT_CHECK(Put(s, DISPID_VOLUME, Variant::I4(37)).hr == S_OK);
    const Answer volume = Get(s, DISPID_VOLUME);
    NILO_CONTRACT_CHECK(volume.hr == S_OK && volume.value.vt == VT_I4 && volume.value.lVal == 37);
    for (int32_t outside : {250, -20}) {
        Put(s, DISPID_VOLUME, Variant::I4(outside));
        const Answer after = Get(s, DISPID_VOLUME);
        NILO_CONTRACT_CHECK(after.hr == S_OK && after.value.vt == VT_I4);
        NILO_CONTRACT_CHECK(after.value.lVal >= 0 && after.value.lVal <= 100);
    }
}

inline void FullScreenIsABoolean(Rig& rig) {
    ControlHost host(ClassId());
    const Answer before = Get(host.control.get(), DISPID_FULLSCREEN);
    NILO_CONTRACT_CHECK(before.hr == S_OK && before.value.vt == VT_BOOL && before.value.boolVal == VARIANT_FALSE);
    NILO_CONTRACT_CHECK(Put(host.control.get(), DISPID_FULLSCREEN, Variant::Bool(false)).hr == S_OK);
    const Answer after = Get(host.control.get(), DISPID_FULLSCREEN);
    NILO_CONTRACT_CHECK(after.hr == S_OK && after.value.vt == VT_BOOL && after.value.boolVal == VARIANT_FALSE);
}

// Media that cannot come, then close: the player settles in a state that
// is not playing.
inline void CloseLeavesItNotPlaying(Rig& rig) {
    ControlHost host(ClassId());
    IDispatch* p = host.control.get();
    NILO_CONTRACT_CHECK(Put(p, DISPID_URL, Variant::Str(rig.closedPortUrl() + u"/clip.wmv")).hr == S_OK);
    NILO_CONTRACT_CHECK(Call(p, DISPID_CLOSE, DISPATCH_METHOD).hr == S_OK);
    auto closed = [&] {
        const Answer state = Get(p, DISPID_PLAYSTATE);
        return state.hr == S_OK && state.value.vt == VT_I4 &&
               (state.value.lVal == wmppsUndefined || state.value.lVal == wmppsStopped ||
                state.value.lVal == wmppsReady);
    };
    NILO_CONTRACT_CHECK(rig.runUntil(closed));
}

// A member neither the player nor its controls object has is an error.
inline void UnknownMemberIsAnError(Rig& rig) {
    ControlHost host(ClassId());
    const Answer controls = Get(host.control.get(), DISPID_CONTROLS);
    for (IDispatch* d : {host.control.get(), controls.value.pdispVal.get()}) {
        NILO_CONTRACT_CHECK(d != nullptr);
        NILO_CONTRACT_CHECK(FAILED(Get(d, kUnknownDispid).hr));
        NILO_CONTRACT_CHECK(FAILED(Call(d, kUnknownDispid, DISPATCH_METHOD).hr));
    }
}

}  // namespace player

inline const std::vector<Case>& PlayerCases() {
    static const std::vector<Case> cases = {
        {"PlayerPlayStateIsOneOfTheStates", player::PlayStateIsOneOfTheStates},
        {"PlayerControlsSettingsAndMediaAreObjects", player::ControlsSettingsAndMediaAreObjects},
        {"PlayerVolumeRoundTripsWithinItsRange", player::VolumeRoundTripsWithinItsRange},
        {"PlayerFullScreenIsABoolean", player::FullScreenIsABoolean},
        {"PlayerCloseLeavesItNotPlaying", player::CloseLeavesItNotPlaying},
        {"PlayerUnknownMemberIsAnError", player::UnknownMemberIsAnError},
    };
    return cases;
}

// ---- the web browser --------------------------------------------------------------

namespace browser {

using namespace webbrowser;

inline HRESULT Navigate(IDispatch* browser, const std::u16string& url) {
    const Variant none = Variant::Missing();
    return Call(browser, DISPID_NAVIGATE, DISPATCH_METHOD, {Variant::Str(url), none, none, none, none}).hr;
}

// Each navigation of the top-level page raises BeforeNavigate2 first, for the
// page and with its address (on Windows: naming the control itself, the
// address a string by reference); Cancel keeps the request off the network.
inline void BeforeNavigate2NamesTheControlAndHonoursCancel(Rig& rig) {
    ControlHost host(ClassId());
    const std::u16string cancelled = rig.serverUrl("/cancel-me"), allowed = rig.serverUrl("/allowed");
    NILO_CONTRACT_CHECK(Navigate(host.control.get(), cancelled) == S_OK);
    NILO_CONTRACT_CHECK(rig.runUntil([&] { return host.Find(DISPID_BEFORENAVIGATE2) != nullptr; }));
    NILO_CONTRACT_CHECK(Navigate(host.control.get(), allowed) == S_OK);
    // Navigations run in order: had the first not been cancelled, it would
    // have reached the server first.
    NILO_CONTRACT_CHECK(rig.runUntil([&] { return !rig.served().empty(); }));
    NILO_CONTRACT_CHECK(!rig.served().empty() && rig.served()[0] == "/allowed");

    std::vector<std::u16string> addresses;
    for (const auto& e : host.events) {
        if (e.dispid != DISPID_BEFORENAVIGATE2) continue;
        NILO_CONTRACT_CHECK(e.wellFormed);
        NILO_CONTRACT_CHECK(e.topLevel);
        addresses.push_back(e.url);
    }
    NILO_CONTRACT_CHECK(addresses.size() >= 2 && addresses[0] == cancelled && addresses[1] == allowed);
}

// Once a page is shown, Document is its document, a dispatch object.
inline void DocumentIsAnObjectOnceAPageIsShown(Rig& rig) {
    ControlHost host(ClassId());
    NILO_CONTRACT_CHECK(Navigate(host.control.get(), rig.serverUrl("/page")) == S_OK);
    NILO_CONTRACT_CHECK(rig.runUntil([&] { return host.Find(DISPID_DOCUMENTCOMPLETE) != nullptr; }));
    NILO_CONTRACT_CHECK(IsDispatch(Get(host.control.get(), DISPID_DOCUMENT)));
}

// A port nobody listens on: NavigateError for the page, with the address and
// a failure code (no HTTP status), a negative 32-bit integer.
inline void NavigateErrorForAClosedPort(Rig& rig) {
    ControlHost host(ClassId());
    const std::u16string url = rig.closedPortUrl() + u"/portal";
    NILO_CONTRACT_CHECK(Navigate(host.control.get(), url) == S_OK);
    NILO_CONTRACT_CHECK(rig.runUntil([&] { return host.Find(DISPID_NAVIGATEERROR) != nullptr; }));
    const ControlHost::Event* e = host.Find(DISPID_NAVIGATEERROR);
    if (!e) return;
    NILO_CONTRACT_CHECK(e->wellFormed);
    NILO_CONTRACT_CHECK(e->topLevel);
    NILO_CONTRACT_CHECK(e->url == url);
    NILO_CONTRACT_CHECK(e->code < 0);
    NILO_CONTRACT_CHECK(host.Find(DISPID_DOCUMENTCOMPLETE) == nullptr);
}

inline void UnknownMemberIsAnError(Rig& rig) {
    ControlHost host(ClassId());
    NILO_CONTRACT_CHECK(host.control != nullptr);
    NILO_CONTRACT_CHECK(FAILED(Get(host.control.get(), kUnknownDispid).hr));
    NILO_CONTRACT_CHECK(FAILED(Call(host.control.get(), kUnknownDispid, DISPATCH_METHOD).hr));
}

}  // namespace browser

inline const std::vector<Case>& BrowserCases() {
    static const std::vector<Case> cases = {
        {"BrowserBeforeNavigate2NamesTheControlAndHonoursCancel",
         browser::BeforeNavigate2NamesTheControlAndHonoursCancel},
        {"BrowserDocumentIsAnObjectOnceAPageIsShown", browser::DocumentIsAnObjectOnceAPageIsShown},
        {"BrowserNavigateErrorForAClosedPort", browser::NavigateErrorForAClosedPort},
        {"BrowserUnknownMemberIsAnError", browser::UnknownMemberIsAnError},
    };
    return cases;
}

#undef NILO_CONTRACT_CHECK

}  // namespace nilo::contract
