/*
 * Turns the browser control's dispatch parameters into one typed call on BrowserEvents. The event
 * id selects the case, and the argument count is checked before any index is used. On false no
 * handler has been called.
 */
#include "portal/browser_events.h"

#include "platform/control_contract.h"

namespace nilo {

bool DispatchBrowserEvent(DISPID dispid, DISPPARAMS& params, BrowserEvents& events) {
    auto& a = params.rgvarg;  // the last parameter first
    // An argument of another type becomes null, so handlers must be ready for null pointers.
    auto ref = [](Variant& v) { return v.vt == (VT_BYREF | VT_VARIANT) ? v.pvarVal : nullptr; };
    // A Cancel that is not the control's own still gets somewhere to go.
    VARIANT_BOOL ignored = VARIANT_FALSE;
    // Points into the control's own storage, so a Cancel set by the handler reaches it. The
    // fallback is a local, valid only during the call.
    auto cancel = [&](Variant& v) { return (v.vt == (VT_BYREF | VT_BOOL) && v.pboolVal) ? v.pboolVal : &ignored; };
    switch (dispid) {
    case webbrowser::DISPID_BEFORENAVIGATE2:
        if (a.size() != 7) return false;
        // Arguments arrive reversed: with seven of them, a[6] is the first, pDisp, and a[0] the
        // last, Cancel.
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
        events.OnPageProcessGone(a[2].pdispVal.get(), ref(a[1]), ref(a[0]));
        return true;
    case webbrowser::DISPID_PAGERESPONSIVE:
        if (a.size() != 2) return false;
        events.OnPageResponsive(a[1].pdispVal.get(), ref(a[0]));
        return true;
    default:
        return false;
    }
}

}  // namespace nilo
