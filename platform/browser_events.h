// The browser control's documented event handlers, as a window that sinks the
// Windows control's events has them: the Windows backend takes each event's
// COM arguments apart and calls these (platform/win32/event_arguments.cpp).
// The other backends' controls raise the same events in plain values
// (BrowserEvent, platform/control_contract.h).
#pragma once
#include "platform/dispatch.h"

#include <cstdint>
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

}  // namespace nilo
