#include "platform/win32/event_arguments.h"

namespace nilo {

bool DispatchBrowserEvent(DISPID dispid, DISPPARAMS& params, BrowserEvents& events) {
    auto& a = params.rgvarg;  // the last parameter first
    auto ref = [](Variant& v) { return v.vt == (VT_BYREF | VT_VARIANT) ? v.pvarVal : nullptr; };
    // A Cancel that is not the control's own still gets somewhere to go.
    VARIANT_BOOL ignored = VARIANT_FALSE;
    auto cancel = [&](Variant& v) { return (v.vt == (VT_BYREF | VT_BOOL) && v.pboolVal) ? v.pboolVal : &ignored; };
    switch (dispid) {
    case webbrowser::DISPID_BEFORENAVIGATE2:
        if (a.size() != 7) return false;
        events.OnBeforeNavigate2(a[6].pdispVal.get(), ref(a[5]), ref(a[4]), ref(a[3]), ref(a[2]), ref(a[1]),
                                 cancel(a[0]));
        return true;
    case webbrowser::DISPID_NAVIGATEERROR:
        if (a.size() != 5) return false;
        events.OnNavigateError(a[4].pdispVal.get(), ref(a[3]), ref(a[2]), ref(a[1]), cancel(a[0]));
        return true;
    case webbrowser::DISPID_DOCUMENTCOMPLETE:
        if (a.size() != 2) return false;
        events.OnDocumentComplete(a[1].pdispVal.get(), ref(a[0]));
        return true;
    case webbrowser::DISPID_PAGEPROCESSGONE:
        if (a.size() != 3) return false;
        // A process gone for no reason the control names counts as a crash.
        events.OnPageProcessGone(TextOf(ref(a[1])), NumberOf(ref(a[0])).value_or(webbrowser::PAGE_PROCESS_CRASHED));
        return true;
    case webbrowser::DISPID_PAGERESPONSIVE: {
        if (a.size() != 2) return false;
        // Only a plain "no" makes a page unresponsive.
        const Variant* answer = ref(a[0]);
        events.OnPageResponsive(!(answer && answer->vt == VT_BOOL && answer->boolVal == VARIANT_FALSE));
        return true;
    }
    default:
        return false;
    }
}

std::optional<PlayerEvent> PlayerEventOf(DISPID dispid) {
    // MediaError(pMediaObject) is the one the kiosk takes, and Windows'
    // control does not say why; the media object itself is not needed.
    if (dispid != mediaplayer::DISPID_MEDIAERROR) return std::nullopt;
    return PlayerEvent{dispid, std::u16string()};
}

}  // namespace nilo
