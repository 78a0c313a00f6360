// ActiveX hosting: the two controls are created by class id in a host window
// of ours, in-place activated through our own site (control_site.cpp), reached
// by IDispatch::Invoke through an adapter to the portable dispatch interface
// (variant_bridge.cpp).
// Each control's events are sunk (the browser's DWebBrowserEvents2, the media
// player's _WMPOCXEvents): the browser's new-window, window-closing and
// file-download events are answered here, the blank page its host opens
// itself is kept from the program (browser_host.cpp), and every other event
// is raised to the parent.
#include "platform/control_contract.h"
#include "platform/win32/win32_backend.h"

#include "platform/win32/browser_host.h"
#include "platform/win32/control_host.h"
#include "platform/win32/control_site.h"
#include "platform/win32/event_arguments.h"
#include "platform/win32/variant_bridge.h"
#include "platform/win32/web_session.h"

#include <vector>

namespace nilo::win32 {

namespace {

// ---- the event sink -----------------------------------------------------------

class ControlPeer;
void HandleEvent(ControlPeer& peer, DISPID dispid, DISPPARAMS* params);

// The control's event interface, a dispatch interface of its own: an object
// apart from the site, so each answers IDispatch for itself.
class EventSink final : public IDispatch {
public:
    EventSink(ControlPeer* peer, const GUID& events) : m_peer(peer), m_events(events) {}
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;
    void Disconnect() { m_peer = nullptr; }

    HRESULT WINAPI QueryInterface(const GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        for (const GUID* known : {&kIID_IUnknown, &kIID_IDispatch, &m_events}) {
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
    const GUID m_events;
};

// ---- one control in the host window -------------------------------------------------

bool SameClass(const GUID& native, const nilo::CLSID& id) {
    return native.Data1 == id.Data1 && native.Data2 == id.Data2 && native.Data3 == id.Data3 &&
           std::equal(std::begin(native.Data4), std::end(native.Data4), id.Data4.begin());
}

// The events interface of the control of class clsid; null for another class.
const GUID* EventsOf(const GUID& clsid) {
    if (SameClass(clsid, webbrowser::ClassId())) return &kDIID_DWebBrowserEvents2;
    if (SameClass(clsid, mediaplayer::ClassId())) return &kDIID_WMPOCXEvents;
    return nullptr;
}

// A control created, sited, connected and in-place active in host; undone in
// the reverse order when it goes.
class Embedding {
public:
    static std::unique_ptr<Embedding> Create(HWND host, const GUID& clsid, ControlPeer* peer, PageDialogs* dialogs) {
        std::unique_ptr<Embedding> e(new Embedding);
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER_, kIID_IOleObject, e->object.PutVoid())) ||
            !e->object)
            return nullptr;
        e->object.As(kIID_IUnknown, e->identity);
        e->site = ControlSite::Create(host, dialogs);
        e->object->SetClientSite(e->site->ClientSite());
        ComPtr<IPersistStreamInit> persist;
        if (SUCCEEDED(e->object.As(kIID_IPersistStreamInit, persist)) && persist) persist->InitNew();
        e->object->SetHostNames(L"Nilo-VOD", nullptr);

        // The events are connected before the first call can raise one.
        ComPtr<IConnectionPointContainer> points;
        const GUID* events = EventsOf(clsid);
        if (events && SUCCEEDED(e->object.As(kIID_IConnectionPointContainer, points)) && points &&
            SUCCEEDED(points->FindConnectionPoint(*events, e->point.Put())) && e->point) {
            e->sink = ComPtr<EventSink>::Adopt(new EventSink(peer, *events));
            if (FAILED(e->point->Advise(e->sink.Get(), &e->cookie))) e->point.Reset();
        }
        if (!e->point) e->sink.Reset();

        RECT client{};
        ::GetClientRect(host, &client);
        e->object->DoVerb(OLEIVERB_INPLACEACTIVATE_, nullptr, e->site->ClientSite(), 0, host, &client);
        e->object.As(kIID_IOleInPlaceObject, e->inPlace);
        // Wine's media player answers no IDispatch: then there is no control
        // to call, and every call is skipped.
        e->object.As(kIID_IDispatch, e->dispatch);
        return e;
    }

    ~Embedding() {
        if (point) point->Unadvise(cookie);
        point.Reset();
        if (sink) sink->Disconnect();
        sink.Reset();
        dispatch.Reset();
        if (inPlace) inPlace->InPlaceDeactivate();
        inPlace.Reset();
        if (object) {
            object->Close(OLECLOSE_NOSAVE_);
            object->SetClientSite(nullptr);
        }
        object.Reset();
        identity.Reset();
        if (site) site->Detach();
        site.Reset();
    }

    ComPtr<IOleObject> object;
    ComPtr<IUnknown> identity;  // the control's IUnknown, which tells it from a frame
    ComPtr<ControlSite> site;
    ComPtr<IOleInPlaceObject> inPlace;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    ComPtr<EventSink> sink;
    ComPtr<IDispatch> dispatch;

private:
    Embedding() = default;
};

// ---- the control's peer -----------------------------------------------------------

// The host window's timer that opens a new window's address in the view once
// the control has finished the event that asked for the window.
constexpr UINT_PTR kOpenHereTimer = 0x4E56;

void SetCancel(VARIANT* cancel) {
    if (cancel && cancel->vt == (VT_BYREF | VT_BOOL) && cancel->pboolVal) *cancel->pboolVal = VARIANT_TRUE;
}

class ControlPeer : public Peer, public BrowserEmbedder {
public:
    using Peer::Peer;
    ~ControlPeer() override {
        m_embedded.reset();
        m_control.reset();
        m_browser.reset();
    }

    bool Create(const GUID& clsid) {
        if (!CreateOwnWindow(*this, Window().GetStyle() | WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0)) return false;
        m_clsid = clsid;
        if (SameClass(clsid, webbrowser::ClassId())) {
            // Before the browser's first navigation; once is enough for the process.
            static bool cookiesInMemory = false;
            if (!std::exchange(cookiesInMemory, true)) KeepCookiesInMemory();
            m_browser = std::make_unique<BrowserHost>(*this);
        }
        m_embedded = Embedding::Create(Handle(), clsid, this, m_browser ? &m_browser->Dialogs() : nullptr);
        if (!m_embedded) return false;
        if (m_browser) m_control = m_browser->Dispatch();
        else m_control = WrapDispatch(m_embedded->dispatch.Get());
        return true;
    }

    std::shared_ptr<nilo::IDispatch> Control() const override { return m_control; }

    bool TranslateAccelerator(MSG* msg) override {
        IOleInPlaceActiveObject* active = m_embedded && m_embedded->site ? m_embedded->site->ActiveObject() : nullptr;
        return active && active->TranslateAccelerator(msg) == S_OK;
    }

    void Resized() override {
        if (!m_embedded || !m_embedded->inPlace || !Handle()) return;
        RECT client{};
        ::GetClientRect(Handle(), &client);
        m_embedded->inPlace->SetObjectRects(&client, &client);
    }

    // An event of the control: those that lead out of the kiosk (a new
    // window, the page closing the window, a file download) are answered
    // here, so are the browser host's own; every other goes to the parent's
    // event sink map.
    void OnEvent(DISPID dispid, DISPPARAMS* params) {
        ++m_eventDepth;
        Answer(dispid, params);
        --m_eventDepth;
    }

    IOleClientSite* ClientSite() const { return m_embedded && m_embedded->site ? m_embedded->site->ClientSite() : nullptr; }
    IDispatch* Sink() const { return m_embedded ? m_embedded->sink.Get() : nullptr; }
    IUnknown* Object() const { return m_embedded ? m_embedded->identity.Get() : nullptr; }

    // BrowserEmbedder.
    BrowserHost* Browser() override { return m_browser.get(); }
    IDispatch* RawControl() const override { return m_embedded ? m_embedded->dispatch.Get() : nullptr; }
    bool InEvent() const override { return m_eventDepth > 0; }
    HWND HostWindow() const override { return Handle(); }
    void RaiseEvent(nilo::DISPID dispid, nilo::DISPPARAMS& params) override { RaiseToParent(dispid, params); }
    bool ReplaceControl() override {
        const HWND focus = ::GetFocus();
        const bool focused = focus && (focus == Handle() || ::IsChild(Handle(), focus));
        std::unique_ptr<Embedding> fresh =
            Embedding::Create(Handle(), m_clsid, this, m_browser ? &m_browser->Dialogs() : nullptr);
        if (!fresh) return false;
        std::swap(m_embedded, fresh);
        fresh.reset();  // the old control, its page and everything of it
        if (focused) {
            RECT client{};
            ::GetClientRect(Handle(), &client);
            m_embedded->object->DoVerb(OLEIVERB_UIACTIVATE_, nullptr, m_embedded->site->ClientSite(), 0, Handle(),
                                       &client);
        }
        return true;
    }

private:
    void Answer(DISPID dispid, DISPPARAMS* params) {
        if (m_browser && m_browser->TakeEvent(dispid, params, IsTopLevel(params))) return;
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

    bool IsControl(IDispatch* disp) const {
        if (!disp || !Object()) return false;
        ComPtr<IUnknown> identity;
        disp->QueryInterface(kIID_IUnknown, identity.PutVoid());
        return identity.Get() == Object();
    }

    // The event's first argument is the control itself (the top-level
    // page's navigation, not a frame's).
    bool IsTopLevel(DISPPARAMS* params) const {
        const VARIANT* first = EventArgument(params, 0);
        return first && first->vt == VT_DISPATCH && IsControl(first->pdispVal);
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
        RaiseToParent(nilo::DISPID(dispid), args);
        for (size_t i = 0; i < n; ++i) {
            const VARIANT& a = params->rgvarg[i];
            if (a.vt == (VT_BYREF | VT_BOOL) && a.pboolVal) *a.pboolVal = bools[i];
        }
    }

    // The arguments are taken apart here, the Windows edge: a parent that has
    // the browser's documented handlers gets them called, the media player's
    // events go as plain values; any other event, or a parent without the
    // handlers, gets the event as COM gives it.
    void RaiseToParent(nilo::DISPID dispid, nilo::DISPPARAMS& args) {
        auto* handlers = dynamic_cast<nilo::BrowserEvents*>(Window().GetParent());
        if (m_browser && handlers && nilo::DispatchBrowserEvent(dispid, args, *handlers)) return;
        if (SameClass(m_clsid, mediaplayer::ClassId()))
            if (const std::optional<nilo::PlayerEvent> played = nilo::PlayerEventOf(dispid)) {
                nilo::RaisePlayerEvent(Window(), *played);
                return;
            }
        nilo::RaiseControlEvent(Window(), dispid, args);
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

    GUID m_clsid{};
    std::unique_ptr<BrowserHost> m_browser;  // the web browser's own behaviour; null for another control
    std::unique_ptr<Embedding> m_embedded;
    std::shared_ptr<nilo::IDispatch> m_control;
    int m_eventDepth = 0;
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
