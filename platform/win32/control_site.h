// The site a hosted control talks to: one object with one reference count,
// whose interfaces are small classes of their own (control_site.cpp). Besides
// the in-place hosting it locks the browser control down: no context menu, no
// help, no print, find or script-error dialogs, no downloads, no drops, and
// the control's own accelerators for new window, open, save and print refused;
// the page's message boxes go to the browser's PageDialogs.
// Only this backend and its tests include it, after windows_api.h.
#pragma once
#include "platform/win32/com.h"
#include "platform/win32/page_dialogs.h"

#include <memory>

namespace nilo::win32 {

class ControlSite {
public:
    // A new site for the control hosted in host, holding one reference.
    // dialogs, when given, shows the page's message boxes and outlives the
    // site or its Detach.
    static ComPtr<ControlSite> Create(HWND host, PageDialogs* dialogs = nullptr);
    ControlSite(const ControlSite&) = delete;
    ControlSite& operator=(const ControlSite&) = delete;

    ULONG AddRef();
    ULONG Release();
    // Table-driven: every interface the site offers, by id.
    HRESULT QueryInterface(const GUID& iid, void** out);

    IOleClientSite* ClientSite();
    // The control's active object while it is UI-active: it gets the keys
    // that are for it before they are dispatched.
    IOleInPlaceActiveObject* ActiveObject() const;
    HWND Host() const { return m_host; }
    PageDialogs* Dialogs() const { return m_dialogs; }
    // The host window is going, or the control is; the control may still
    // hold the site.
    void Detach();

private:
    ControlSite(HWND host, PageDialogs* dialogs);
    ~ControlSite();

    struct Parts;
    ULONG m_refs = 1;
    HWND m_host;
    PageDialogs* m_dialogs;
    std::unique_ptr<Parts> m_parts;
};

// Whether the browser control's own handling of this key is refused: the
// control's accelerators that would open another window or a file dialog
// (Ctrl+N, Ctrl+O, Ctrl+L, Ctrl+S, Ctrl+P). Every other key goes on to the
// page. ctrl and alt tell whether those keys are held.
bool IsRefusedAccelerator(const MSG& msg, bool ctrl, bool alt);

}  // namespace nilo::win32
