// The control site's interfaces, one small class each, tied together by the
// site object, which counts the references for all of them and answers
// QueryInterface from one table.
#include "platform/dispatch.h"

#include "platform/win32/control_site.h"

namespace nilo::win32 {

namespace {

// One interface of the site: its IUnknown is the site's.
template <class Interface>
class SitePart : public Interface {
public:
    explicit SitePart(ControlSite& site) : m_site(site) {}
    HRESULT WINAPI QueryInterface(const GUID& iid, void** out) override { return m_site.QueryInterface(iid, out); }
    ULONG WINAPI AddRef() override { return m_site.AddRef(); }
    ULONG WINAPI Release() override { return m_site.Release(); }

protected:
    HWND Host() const { return m_site.Host(); }
    PageDialogs* Dialogs() const { return m_site.Dialogs(); }
    HWND Frame() const { return Host() ? ::GetAncestor(Host(), GA_ROOT) : nullptr; }
    ControlSite& m_site;
};

class OleClientSite : public SitePart<IOleClientSite> {
public:
    using SitePart::SitePart;
    HRESULT WINAPI SaveObject() override { return E_NOTIMPL; }
    HRESULT WINAPI GetMoniker(DWORD, DWORD, void** moniker) override { return NoObject(moniker, E_NOTIMPL); }
    HRESULT WINAPI GetContainer(void** container) override { return NoObject(container, E_NOINTERFACE); }
    HRESULT WINAPI ShowObject() override { return S_OK; }
    HRESULT WINAPI OnShowWindow(BOOL) override { return S_OK; }
    HRESULT WINAPI RequestNewObjectLayout() override { return E_NOTIMPL; }
};

class InPlaceFrame : public SitePart<IOleInPlaceFrame> {
public:
    using SitePart::SitePart;
    IOleInPlaceActiveObject* ActiveObject() const { return m_active.Get(); }
    void Forget() { m_active.Reset(); }
    HRESULT WINAPI GetWindow(HWND* hwnd) override {
        if (!hwnd) return E_POINTER;
        *hwnd = Frame();
        return *hwnd ? S_OK : E_FAIL;
    }
    HRESULT WINAPI ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT WINAPI GetBorder(RECT*) override { return E_NOTIMPL; }
    HRESULT WINAPI RequestBorderSpace(const RECT*) override { return E_NOTIMPL; }
    HRESULT WINAPI SetBorderSpace(const RECT*) override { return E_NOTIMPL; }
    HRESULT WINAPI SetActiveObject(IUnknown* active, LPCOLESTR) override {
        m_active.Reset();
        if (active) active->QueryInterface(kIID_IOleInPlaceActiveObject, m_active.PutVoid());
        return S_OK;
    }
    HRESULT WINAPI InsertMenus(HMENU, void*) override { return S_OK; }
    HRESULT WINAPI SetMenu(HMENU, HGLOBAL, HWND) override { return S_OK; }
    HRESULT WINAPI RemoveMenus(HMENU) override { return S_OK; }
    HRESULT WINAPI SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT WINAPI EnableModeless(BOOL enable) override {
        if (Dialogs()) Dialogs()->ModelessChanged(enable != FALSE);
        return S_OK;
    }
    HRESULT WINAPI TranslateAccelerator(MSG*, WORD) override { return S_FALSE; }

private:
    ComPtr<IOleInPlaceActiveObject> m_active;
};

class InPlaceSite : public SitePart<IOleInPlaceSite> {
public:
    InPlaceSite(ControlSite& site, InPlaceFrame& frame) : SitePart(site), m_frame(frame) {}
    HRESULT WINAPI GetWindow(HWND* hwnd) override {
        if (!hwnd) return E_POINTER;
        *hwnd = Host();
        return *hwnd ? S_OK : E_FAIL;
    }
    HRESULT WINAPI ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT WINAPI CanInPlaceActivate() override { return Host() ? S_OK : S_FALSE; }
    HRESULT WINAPI OnInPlaceActivate() override { return S_OK; }
    HRESULT WINAPI OnUIActivate() override { return S_OK; }
    HRESULT WINAPI GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* pos, RECT* clip,
                                    OLEINPLACEFRAMEINFO* info) override {
        if (!frame || !doc || !pos || !clip || !info) return E_POINTER;
        *frame = &m_frame;
        m_frame.AddRef();
        *doc = nullptr;
        RECT client{};
        if (Host()) ::GetClientRect(Host(), &client);
        *pos = client;
        *clip = client;
        info->fMDIApp = FALSE;
        info->hwndFrame = Frame();
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT WINAPI Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT WINAPI OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT WINAPI OnInPlaceDeactivate() override { return S_OK; }
    HRESULT WINAPI DiscardUndoState() override { return S_OK; }
    HRESULT WINAPI DeactivateAndUndo() override { return S_OK; }
    HRESULT WINAPI OnPosRectChange(const RECT*) override { return S_OK; }

private:
    InPlaceFrame& m_frame;
};

// Ambient properties: the control runs in user mode; every other ambient
// property takes the control's default.
class AmbientProperties : public SitePart<IDispatch> {
public:
    using SitePart::SitePart;
    HRESULT WINAPI GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT WINAPI GetTypeInfo(UINT, LCID, void** info) override { return NoObject(info, E_NOTIMPL); }
    HRESULT WINAPI GetIDsOfNames(const GUID&, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT WINAPI Invoke(DISPID dispid, const GUID&, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                          UINT*) override {
        if (dispid != DISPID_AMBIENT_USERMODE || !(flags & nilo::DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (result) {
            VariantClear(result);
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_TRUE;
        }
        return S_OK;
    }
};

// The browser's user interface as a kiosk has it: no context menu, no
// toolbars or menus of the control's own, no window.external, and the
// accelerators that lead out of the kiosk refused.
class UiHandler : public SitePart<IDocHostUIHandler> {
public:
    using SitePart::SitePart;
    // Shown by the host, which shows nothing.
    HRESULT WINAPI ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
    HRESULT WINAPI GetHostInfo(DOCHOSTUIINFO* info) override {
        if (!info) return E_POINTER;
        // Forms autocomplete stays off: nothing a visitor typed is offered to the next.
        info->dwFlags = DOCHOSTUIFLAG_DISABLE_HELP_MENU_ | DOCHOSTUIFLAG_NO3DBORDER_;
        info->dwDoubleClick = 0;
        info->pchHostCss = nullptr;
        info->pchHostNS = nullptr;
        return S_OK;
    }
    HRESULT WINAPI ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                          IOleInPlaceUIWindow*) override {
        return S_OK;
    }
    HRESULT WINAPI HideUI() override { return S_OK; }
    HRESULT WINAPI UpdateUI() override { return S_OK; }
    // The control tells its host when it shows modal UI of its own.
    HRESULT WINAPI EnableModeless(BOOL enable) override {
        if (Dialogs()) Dialogs()->ModelessChanged(enable != FALSE);
        return S_OK;
    }
    HRESULT WINAPI OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT WINAPI OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT WINAPI ResizeBorder(const RECT*, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    // S_OK takes the key from the control; S_FALSE lets it handle the key.
    HRESULT WINAPI TranslateAccelerator(MSG* msg, const GUID*, DWORD) override {
        const bool ctrl = ::GetKeyState(VK_CONTROL) < 0, alt = ::GetKeyState(VK_MENU) < 0;
        return msg && IsRefusedAccelerator(*msg, ctrl, alt) ? S_OK : S_FALSE;
    }
    HRESULT WINAPI GetOptionKeyPath(LPOLESTR* key, DWORD) override { return NoObject(key, S_FALSE); }
    // Drops go to the site's own drop target, which takes none.
    HRESULT WINAPI GetDropTarget(IDropTarget*, IDropTarget** replacement) override {
        if (!replacement) return E_POINTER;
        return m_site.QueryInterface(kIID_IDropTarget, reinterpret_cast<void**>(replacement));
    }
    HRESULT WINAPI GetExternal(IDispatch** external) override { return NoObject(external, S_FALSE); }
    HRESULT WINAPI TranslateUrl(DWORD, OLECHAR*, OLECHAR** translated) override {
        return NoObject(translated, S_FALSE);
    }
    HRESULT WINAPI FilterDataObject(void*, void** filtered) override { return NoObject(filtered, S_FALSE); }
};

// The page's message boxes (alert, confirm, the engine's questions) are the
// browser's PageDialogs'; a control without them shows its own. Its help is
// never shown.
class ShowUi : public SitePart<IDocHostShowUI> {
public:
    using SitePart::SitePart;
    HRESULT WINAPI ShowMessage(HWND hwnd, LPOLESTR text, LPOLESTR caption, DWORD type, LPOLESTR, DWORD,
                               LRESULT* result) override {
        return Dialogs() ? Dialogs()->Show(hwnd, text, caption, type, result) : S_FALSE;
    }
    HRESULT WINAPI ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override { return S_OK; }
};

// The dialogs the control asks its host to show: a script error is passed
// over (the page's scripts go on running) and the print, page setup and find
// dialogs are shown by the host, which shows nothing, so nothing is printed.
class CommandTarget : public SitePart<IOleCommandTarget> {
public:
    using SitePart::SitePart;
    HRESULT WINAPI QueryStatus(const GUID* group, ULONG count, OLECMD* commands, void*) override {
        if (group && !SameGuid(*group, kCGID_DocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP_;
        if (!commands && count) return E_POINTER;
        for (ULONG i = 0; i < count; ++i)
            commands[i].cmdf = group && IsHandled(commands[i].cmdID) ? OLECMDF_SUPPORTED_ | OLECMDF_ENABLED_ : 0;
        return S_OK;
    }
    HRESULT WINAPI Exec(const GUID* group, DWORD id, DWORD, VARIANT*, VARIANT* out) override {
        if (!group) return OLECMDERR_E_NOTSUPPORTED_;
        if (!SameGuid(*group, kCGID_DocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP_;
        if (!IsHandled(id)) return OLECMDERR_E_NOTSUPPORTED_;
        if (id == OLECMDID_SHOWSCRIPTERROR_ && out) {
            VariantClear(out);
            out->vt = VT_BOOL;
            out->boolVal = VARIANT_TRUE;  // go on running scripts
        }
        return S_OK;
    }

private:
    static bool IsHandled(DWORD id) {
        switch (id) {
        case OLECMDID_SHOWSCRIPTERROR_:
        case OLECMDID_SHOWFIND_:
        case OLECMDID_SHOWPAGESETUP_:
        case OLECMDID_SHOWPRINT_:
        case OLECMDID_PRINT_:
        case OLECMDID_PRINTPREVIEW_:
        case OLECMDID_PAGESETUP_:
        case OLECMDID_PRINT2_:
        case OLECMDID_PRINTPREVIEW2_:
            return true;
        default:
            return false;
        }
    }
};

// The one service the site offers: its download manager.
class Services : public SitePart<IServiceProvider> {
public:
    using SitePart::SitePart;
    HRESULT WINAPI QueryService(const GUID& service, const GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        if (SameGuid(service, kIID_IDownloadManager)) return m_site.QueryInterface(iid, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
};

// A download of anything the control does not show as a page: taken over by
// the host, which stores nothing and shows no dialog.
class DownloadRefusal : public SitePart<IDownloadManager> {
public:
    using SitePart::SitePart;
    HRESULT WINAPI Download(void*, void*, DWORD, LONG, void*, LPCOLESTR, LPCOLESTR, UINT) override { return S_OK; }
};

// Nothing dragged onto the page is taken: no file opens by a drop.
class DropRefusal : public SitePart<IDropTarget> {
public:
    using SitePart::SitePart;
    HRESULT WINAPI DragEnter(void*, DWORD, POINTL, DWORD* effect) override { return Refuse(effect); }
    HRESULT WINAPI DragOver(DWORD, POINTL, DWORD* effect) override { return Refuse(effect); }
    HRESULT WINAPI DragLeave() override { return S_OK; }
    HRESULT WINAPI Drop(void*, DWORD, POINTL, DWORD* effect) override { return Refuse(effect); }

private:
    static HRESULT Refuse(DWORD* effect) {
        if (effect) *effect = DROPEFFECT_NONE_;
        return S_OK;
    }
};

}  // namespace

struct ControlSite::Parts {
    explicit Parts(ControlSite& site)
        : clientSite(site), frame(site), inPlaceSite(site, frame), ambient(site), uiHandler(site), showUi(site),
          commands(site), services(site), downloads(site), drops(site) {}
    OleClientSite clientSite;
    InPlaceFrame frame;
    InPlaceSite inPlaceSite;
    AmbientProperties ambient;
    UiHandler uiHandler;
    ShowUi showUi;
    CommandTarget commands;
    Services services;
    DownloadRefusal downloads;
    DropRefusal drops;
};

ControlSite::ControlSite(HWND host, PageDialogs* dialogs)
    : m_host(host), m_dialogs(dialogs), m_parts(std::make_unique<Parts>(*this)) {}
ControlSite::~ControlSite() = default;

ComPtr<ControlSite> ControlSite::Create(HWND host, PageDialogs* dialogs) {
    return ComPtr<ControlSite>::Adopt(new ControlSite(host, dialogs));
}

ULONG ControlSite::AddRef() { return ++m_refs; }

ULONG ControlSite::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT ControlSite::QueryInterface(const GUID& iid, void** out) {
    if (!out) return E_POINTER;
    Parts& p = *m_parts;
    struct Entry {
        const GUID& iid;
        IUnknown* part;
    };
    const Entry table[] = {
        {kIID_IUnknown, &p.clientSite},
        {kIID_IOleClientSite, &p.clientSite},
        {kIID_IOleWindow, &p.inPlaceSite},
        {kIID_IOleInPlaceSite, &p.inPlaceSite},
        {kIID_IOleInPlaceUIWindow, &p.frame},
        {kIID_IOleInPlaceFrame, &p.frame},
        {kIID_IDispatch, &p.ambient},
        {kIID_IDocHostUIHandler, &p.uiHandler},
        {kIID_IDocHostShowUI, &p.showUi},
        {kIID_IOleCommandTarget, &p.commands},
        {kIID_IServiceProvider, &p.services},
        {kIID_IDownloadManager, &p.downloads},
        {kIID_IDropTarget, &p.drops},
    };
    for (const Entry& e : table) {
        if (SameGuid(iid, e.iid)) {
            *out = e.part;
            AddRef();
            return S_OK;
        }
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

IOleClientSite* ControlSite::ClientSite() { return &m_parts->clientSite; }

IOleInPlaceActiveObject* ControlSite::ActiveObject() const { return m_parts->frame.ActiveObject(); }

void ControlSite::Detach() {
    m_host = nullptr;
    m_dialogs = nullptr;
    m_parts->frame.Forget();
}

bool IsRefusedAccelerator(const MSG& msg, bool ctrl, bool alt) {
    if (msg.message != WM_KEYDOWN || !ctrl || alt) return false;
    switch (msg.wParam) {
    case 'N':  // a new window
    case 'O':  // the Open dialog, an address to type
    case 'L':
    case 'S':  // Save As
    case 'P':  // Print
        return true;
    default:
        return false;
    }
}

}  // namespace nilo::win32
