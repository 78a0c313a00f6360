// ActiveX hosting: the two controls are created by class id in a host window
// of ours, in-place activated through our own site (control_site.cpp), reached
// by IDispatch::Invoke through an adapter to the portable dispatch interface
// (variant_bridge.cpp).
// The browser's DWebBrowserEvents2 are sunk: the new-window, window-closing
// and file-download events are answered here, every other is raised to the
// parent.
#include "platform/control_contract.h"
#include "platform/win32/win32_backend.h"

#include "platform/win32/control_host.h"
#include "platform/win32/control_site.h"
#include "platform/win32/variant_bridge.h"

#include <vector>

namespace nilo::win32 {

namespace {

// ---- the event sink -----------------------------------------------------------

class ControlPeer;
void HandleEvent(ControlPeer& peer, DISPID dispid, DISPPARAMS* params);

// DWebBrowserEvents2, a dispatch interface of its own: an object apart from
// the site, so each answers IDispatch for itself.
class EventSink final : public IDispatch {
public:
    explicit EventSink(ControlPeer* peer) : m_peer(peer) {}
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;
    void Disconnect() { m_peer = nullptr; }

    HRESULT WINAPI QueryInterface(const GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        for (const GUID* known : {&kIID_IUnknown, &kIID_IDispatch, &kDIID_DWebBrowserEvents2}) {
            if (SameGuid(iid, *known)) {
                *out = static_cast<IDispatch*>(this);
                AddRef();
                return S_OK;
            }
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return ++m_refs; }
    ULONG WINAPI Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT WINAPI GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT WINAPI GetTypeInfo(UINT, LCID, void** info) override { return NoObject(info, E_NOTIMPL); }
    HRESULT WINAPI GetIDsOfNames(const GUID&, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT WINAPI Invoke(DISPID dispid, const GUID&, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                          UINT*) override {
        ComPtr<EventSink> alive = ComPtr<EventSink>::Retain(this);  // the handler may end the hosting
        if (m_peer) HandleEvent(*m_peer, dispid, params);
        return S_OK;
    }

private:
    ~EventSink() = default;
    ULONG m_refs = 1;
    ControlPeer* m_peer;
};

// ---- the control's peer -----------------------------------------------------------

// The host window's timer that opens a new window's address in the view once
// the control has finished the event that asked for the window.
constexpr UINT_PTR kOpenHereTimer = 0x4E56;

// An event's argument by its place in the event's signature (COM passes them
// the last first); null when the control passed fewer.
VARIANT* EventArgument(DISPPARAMS* params, UINT place) {
    if (!params || !params->rgvarg || place >= params->cArgs) return nullptr;
    return &params->rgvarg[params->cArgs - 1 - place];
}

void SetCancel(VARIANT* cancel) {
    if (cancel && cancel->vt == (VT_BYREF | VT_BOOL) && cancel->pboolVal) *cancel->pboolVal = VARIANT_TRUE;
}

class ControlPeer : public Peer {
public:
    using Peer::Peer;
    ~ControlPeer() override { Release(); }

    bool Create(const GUID& clsid) {
        if (!CreateOwnWindow(*this, Window().GetStyle() | WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0)) return false;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER_, kIID_IOleObject, m_object.PutVoid())) ||
            !m_object)
            return false;
        m_object.As(kIID_IUnknown, m_identity);
        m_site = ControlSite::Create(Handle());
        m_object->SetClientSite(m_site->ClientSite());
        ComPtr<IPersistStreamInit> persist;
        if (SUCCEEDED(m_object.As(kIID_IPersistStreamInit, persist)) && persist) persist->InitNew();
        m_object->SetHostNames(L"Nilo-VOD", nullptr);

        // The events are connected before the first call can raise one.
        ComPtr<IConnectionPointContainer> points;
        if (SUCCEEDED(m_object.As(kIID_IConnectionPointContainer, points)) && points &&
            SUCCEEDED(points->FindConnectionPoint(kDIID_DWebBrowserEvents2, m_point.Put())) && m_point) {
            m_sink = ComPtr<EventSink>::Adopt(new EventSink(this));
            if (FAILED(m_point->Advise(m_sink.Get(), &m_cookie))) m_point.Reset();
        }

        RECT client{};
        ::GetClientRect(Handle(), &client);
        m_object->DoVerb(OLEIVERB_INPLACEACTIVATE_, nullptr, m_site->ClientSite(), 0, Handle(), &client);
        m_object.As(kIID_IOleInPlaceObject, m_inPlace);

        // Wine's media player answers no IDispatch: then there is no control
        // to call, and every call is skipped.
        ComPtr<IDispatch> disp;
        if (SUCCEEDED(m_object.As(kIID_IDispatch, disp)) && disp) m_control = WrapDispatch(disp.Get());
        return true;
    }

    std::shared_ptr<nilo::IDispatch> Control() const override { return m_control; }

    bool TranslateAccelerator(MSG* msg) override {
        IOleInPlaceActiveObject* active = m_site ? m_site->ActiveObject() : nullptr;
        return active && active->TranslateAccelerator(msg) == S_OK;
    }

    void Resized() override {
        if (!m_inPlace || !Handle()) return;
        RECT client{};
        ::GetClientRect(Handle(), &client);
        m_inPlace->SetObjectRects(&client, &client);
    }

    // An event of the control: those that lead out of the kiosk (a new
    // window, the page closing the window, a file download) are answered
    // here; every other goes to the parent's event sink map.
    void OnEvent(DISPID dispid, DISPPARAMS* params) {
        switch (dispid) {
        case webbrowser::DISPID_NEWWINDOW3:  // ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl
            // The kiosk has one window: the address opens in this view,
            // through BeforeNavigate2 like any link.
            SetCancel(EventArgument(params, 1));
            if (VARIANT* url = EventArgument(params, 4)) OpenHere(FromVariant(*url).bstrVal);
            return;
        case webbrowser::DISPID_NEWWINDOW2:  // ppDisp, Cancel; no address (NewWindow3 carries it)
        case webbrowser::DISPID_WINDOWCLOSING:  // IsChildWindow, Cancel: the page may not close the kiosk
            SetCancel(EventArgument(params, 1));
            return;
        case webbrowser::DISPID_FILEDOWNLOAD: {  // ActiveDocument, Cancel
            // A page the control shows itself loads; anything else would be
            // saved to disk.
            VARIANT* document = params && params->cArgs >= 2 ? EventArgument(params, 0) : nullptr;
            if (document && !FromVariant(*document).boolVal) SetCancel(EventArgument(params, 1));
            return;
        }
        default:
            Raise(dispid, params);
        }
    }

    IOleClientSite* ClientSite() const { return m_site ? m_site->ClientSite() : nullptr; }
    IDispatch* Sink() const { return m_sink.Get(); }
    IUnknown* Object() const { return m_identity.Get(); }

private:
    // Undoes the hosting in the reverse order of Create.
    void Release() {
        if (m_point) m_point->Unadvise(m_cookie);
        m_point.Reset();
        if (m_sink) m_sink->Disconnect();
        m_sink.Reset();
        m_control.reset();
        if (m_inPlace) m_inPlace->InPlaceDeactivate();
        m_inPlace.Reset();
        if (m_object) {
            m_object->Close(OLECLOSE_NOSAVE_);
            m_object->SetClientSite(nullptr);
        }
        m_object.Reset();
        m_identity.Reset();
        if (m_site) m_site->Detach();
        m_site.Reset();
    }

    bool IsControl(IDispatch* disp) const {
        if (!disp || !m_identity) return false;
        ComPtr<IUnknown> identity;
        disp->QueryInterface(kIID_IUnknown, identity.PutVoid());
        return identity.Get() == m_identity.Get();
    }

    // An event to the parent's event sink map, with the arguments laid out as
    // COM gives them (the last first). The control itself, as the pDisp of a
    // navigation of the top-level page, is passed as the very object
    // Control() gives, so the program can tell it from a frame; a Boolean
    // passed by reference (Cancel) is copied back.
    void Raise(DISPID dispid, DISPPARAMS* params) {
        const size_t n = params && params->rgvarg ? params->cArgs : 0;
        std::vector<nilo::Variant> values(n);
        std::vector<nilo::VARIANT_BOOL> bools(n, nilo::VARIANT_FALSE);
        nilo::DISPPARAMS args;
        args.rgvarg.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const VARIANT& a = params->rgvarg[i];
            if (a.vt == (VT_BYREF | VT_BOOL)) {
                bools[i] = a.pboolVal ? *a.pboolVal : VARIANT_FALSE;
                args.rgvarg[i] = nilo::Variant::RefBool(&bools[i]);
            } else if (a.vt == (VT_BYREF | VT_VARIANT)) {
                values[i] = FromVariant(a);
                args.rgvarg[i] = nilo::Variant::RefVariant(&values[i]);
            } else if (a.vt == VT_DISPATCH && IsControl(a.pdispVal)) {
                args.rgvarg[i] = nilo::Variant::Dispatch(m_control);
            } else {
                args.rgvarg[i] = FromVariant(a);
            }
        }
        nilo::RaiseControlEvent(Window(), nilo::DISPID(dispid), args);
        for (size_t i = 0; i < n; ++i) {
            const VARIANT& a = params->rgvarg[i];
            if (a.vt == (VT_BYREF | VT_BOOL) && a.pboolVal) *a.pboolVal = bools[i];
        }
    }

    void OpenHere(const std::u16string& url) {
        if (url.empty() || url == u"about:blank" || !Handle()) return;
        m_pendingAddress = url;
        ::SetTimer(Handle(), kOpenHereTimer, 0, OpenPendingAddress);
    }

    static void CALLBACK OpenPendingAddress(HWND hwnd, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(hwnd, id);
        auto* peer = dynamic_cast<ControlPeer*>(Peer::FromHandle(hwnd));
        if (!peer || !peer->m_control) return;
        const std::u16string url = std::exchange(peer->m_pendingAddress, std::u16string());
        if (url.empty()) return;
        std::shared_ptr<nilo::IDispatch> control = peer->m_control;  // the navigation may end the hosting
        nilo::InvokeDispatch(control.get(), webbrowser::DISPID_NAVIGATE, nilo::DISPATCH_METHOD, nilo::VT_EMPTY,
                             nullptr,
                             {nilo::Variant::Str(url), nilo::Variant::Missing(), nilo::Variant::Missing(),
                              nilo::Variant::Missing(), nilo::Variant::Missing()});
    }

    ComPtr<IOleObject> m_object;
    ComPtr<IUnknown> m_identity;  // the control's IUnknown, which tells it from a frame
    ComPtr<ControlSite> m_site;
    ComPtr<IOleInPlaceObject> m_inPlace;
    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    ComPtr<EventSink> m_sink;
    std::shared_ptr<nilo::IDispatch> m_control;
    std::u16string m_pendingAddress;
};

void HandleEvent(ControlPeer& peer, DISPID dispid, DISPPARAMS* params) { peer.OnEvent(dispid, params); }

ControlPeer* ControlPeerOf(const nilo::CWnd& control) { return dynamic_cast<ControlPeer*>(Peer::Of(control)); }

bool g_oleStarted = false;

}  // namespace

std::unique_ptr<Peer> CreateControlHost(nilo::CWnd& wnd, const GUID& clsid) {
    auto peer = std::make_unique<ControlPeer>(wnd);
    if (!peer->Create(clsid)) return nullptr;
    return peer;
}

bool StartOle() {
    if (!g_oleStarted) g_oleStarted = SUCCEEDED(OleInitialize(nullptr));
    return g_oleStarted;
}

void StopOle() {
    if (g_oleStarted) OleUninitialize();
    g_oleStarted = false;
}

ComPtr<IOleClientSite> ClientSiteOf(const nilo::CWnd& control) {
    ControlPeer* peer = ControlPeerOf(control);
    return ComPtr<IOleClientSite>::Retain(peer ? peer->ClientSite() : nullptr);
}

ComPtr<IDispatch> EventSinkOf(const nilo::CWnd& control) {
    ControlPeer* peer = ControlPeerOf(control);
    return ComPtr<IDispatch>::Retain(peer ? peer->Sink() : nullptr);
}

ComPtr<IUnknown> ControlObjectOf(const nilo::CWnd& control) {
    ControlPeer* peer = ControlPeerOf(control);
    return ComPtr<IUnknown>::Retain(peer ? peer->Object() : nullptr);
}

}  // namespace nilo::win32
