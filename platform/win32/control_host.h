// What a hosted control holds of its host: the site it was given and the
// sink its events go to. The backend's tests ask for them to call them as the
// control would; the control object itself, to stand as an event's pDisp.
// Only this backend and its tests include it, after the portable headers.
#pragma once
#include "platform/window.h"

#include "platform/win32/com.h"

namespace nilo::win32 {

// Each is null when control hosts no ActiveX control.
ComPtr<IOleClientSite> ClientSiteOf(const nilo::CWnd& control);
ComPtr<IDispatch> EventSinkOf(const nilo::CWnd& control);
ComPtr<IUnknown> ControlObjectOf(const nilo::CWnd& control);

}  // namespace nilo::win32
