// The Windows browser control's events, which come with COM's arguments:
// each event's arguments taken out of the dispatch parameters once, here,
// and handed on as one typed call to the documented handlers. (The other
// backends' controls raise the same events in plain values.)
#pragma once
#include "platform/dispatch.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nilo {

class BrowserEvents {
public:
    virtual ~BrowserEvents() = default;
    // BeforeNavigate2: before every navigation; Cancel set keeps the page.
    virtual void OnBeforeNavigate2(IDispatch* pDisp, Variant* URL, Variant* Flags, Variant* TargetFrameName,
                                   Variant* PostData, Variant* Headers, VARIANT_BOOL* Cancel) = 0;
    // NavigateError: a load failed; Cancel set keeps the control's own error page away.
    virtual void OnNavigateError(IDispatch* pDisp, Variant* URL, Variant* TargetFrameName, Variant* StatusCode,
                                 VARIANT_BOOL* Cancel) = 0;
    // DocumentComplete: a load finished.
    virtual void OnDocumentComplete(IDispatch* pDisp, Variant* URL) = 0;
    // The kiosk's own events of a control whose pages run in a process of
    // their own, in plain values: the process of the page at url ended (why,
    // a PAGE_PROCESS_* of the control), or stopped (or started again) answering.
    virtual void OnPageProcessGone(const std::u16string& url, int32_t why) = 0;
    virtual void OnPageResponsive(bool responsive) = 0;
};

// What an event's argument holds: the text of a string, the number of a
// 4-byte integer; an empty text or nothing for anything else.
std::u16string TextOf(const Variant* argument);
std::optional<int32_t> NumberOf(const Variant* argument);

// Hands the event dispid of the browser control to events. False for an
// event it does not know, or one whose arguments are not the control's.
bool DispatchBrowserEvent(DISPID dispid, DISPPARAMS& params, BrowserEvents& events);

}  // namespace nilo
