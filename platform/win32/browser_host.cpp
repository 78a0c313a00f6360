#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/control_contract.h"
#include "platform/page_sandbox.h"
#include "platform/win32/win32_backend.h"

#include "platform/win32/browser_host.h"
#include "platform/win32/variant_bridge.h"
#include "platform/win32/web_session.h"

#include <optional>
#include <utility>
#include <vector>

namespace nilo::win32 {

namespace {

using namespace nilo::webbrowser;

constexpr DISPID DISPID_NAVIGATECOMPLETE2 = 252;
// Navigate's flag that keeps the address out of the back/forward list.
constexpr int32_t navNoHistory = 0x2;
// The host window's timers (beside control_host.cpp's).
constexpr UINT_PTR kAlternateTimer = 0x4E57;
constexpr UINT_PTR kReplaceTimer = 0x4E58;
constexpr UINT kReplaceRetryMs = 50;
// A control still modal this long after the page's windows were closed is
// kept: it cannot be destroyed while it is down the stack.
constexpr DWORD kReplaceGiveUpMs = 10000;

bool IsBlankPage(const std::u16string& url) { return url.rfind(u"about:blank", 0) == 0; }

std::u16string UrlArgument(DISPPARAMS* params) {
    const VARIANT* url = EventArgument(params, 1);
    if (!url) return {};
    const nilo::Variant v = FromVariant(*url);
    return v.vt == nilo::VT_BSTR ? v.bstrVal : std::u16string();
}

HRESULT NavigateControl(nilo::IDispatch* control, const std::u16string& url, std::optional<int32_t> flags = {}) {
    nilo::Variant flagArg = flags ? nilo::Variant::I4(*flags) : nilo::Variant::Missing();
    return nilo::InvokeDispatch(control, DISPID_NAVIGATE, nilo::DISPATCH_METHOD, nilo::VT_EMPTY, nullptr,
                                {nilo::Variant::Str(url), flagArg, nilo::Variant::Missing(), nilo::Variant::Missing(),
                                 nilo::Variant::Missing()});
}

// The page as the document's parser reads it: UTF-8 with its byte order mark.
ComPtr<IStream> PageStream(const std::u16string& html) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, Wide(html), int(html.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes = "\xEF\xBB\xBF";
    bytes.resize(3 + size_t(length > 0 ? length : 0));
    if (length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, Wide(html), int(html.size()), &bytes[3], length, nullptr, nullptr);
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put())) || !stream) return nullptr;
    ULONG written = 0;
    LARGE_INTEGER start{};
    if (FAILED(stream->Write(bytes.data(), ULONG(bytes.size()), &written)) || written != bytes.size() ||
        FAILED(stream->Seek(start, STREAM_SEEK_SET_, nullptr)))
        return nullptr;
    return stream;
}

// The control as the program holds it.
class BrowserDispatch : public nilo::IDispatch {
public:
    BrowserDispatch(BrowserHost& host, BrowserEmbedder& peer) : m_host(&host), m_peer(&peer) {}
    void Detach() { m_host = nullptr, m_peer = nullptr; }

    nilo::HRESULT GetIDsOfNames(const std::u16string& name, nilo::LCID lcid, nilo::DISPID* dispid) override {
        auto control = Control();
        return control ? control->GetIDsOfNames(name, lcid, dispid) : E_FAIL;
    }

    nilo::HRESULT Invoke(nilo::DISPID dispid, nilo::LCID lcid, nilo::WORD flags, nilo::DISPPARAMS& params,
                         nilo::Variant* result, nilo::EXCEPINFO* excep, nilo::UINT* argErr) override {
        if (!m_host) return E_FAIL;
        auto& args = params.rgvarg;  // the last argument first
        switch (dispid) {
        case DISPID_NAVIGATE:
            if (flags & nilo::DISPATCH_METHOD) return m_host->Navigate(params);
            break;
        case DISPID_LOADALTERNATEHTML:
            if (!(flags & nilo::DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
            if (args.size() != 2) return DISP_E_BADPARAMCOUNT;
            for (nilo::UINT i = 0; i < 2; ++i) {
                if (args[i].vt != nilo::VT_BSTR) {
                    if (argErr) *argErr = i;
                    return DISP_E_TYPEMISMATCH;
                }
            }
            // The address, second, is the failed page's; the page is shown
            // under about:blank.
            m_host->ShowAlternate(args[1].bstrVal);
            return S_OK;
        case DISPID_FORGETVISITOR:
            if (!(flags & nilo::DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
            m_host->ForgetVisitor();
            return S_OK;
        case DISPID_PAGEMEMORYLIMIT:
            // The page lives in the kiosk's own process: nothing to limit.
            if (!(flags & nilo::DISPATCH_PROPERTYPUT)) return DISP_E_MEMBERNOTFOUND;
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            if (args[0].vt != nilo::VT_I4) {
                if (argErr) *argErr = 0;
                return DISP_E_TYPEMISMATCH;
            }
            return S_OK;
        case DISPID_ENDPAGEPROCESS:
            if (!(flags & nilo::DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
            m_host->EndPage();
            return S_OK;
        default:
            break;
        }
        auto control = Control();
        return control ? control->Invoke(dispid, lcid, flags, params, result, excep, argErr) : E_FAIL;
    }

    // The control now hosted, for one call.
    std::shared_ptr<nilo::IDispatch> Control() const { return m_peer ? WrapDispatch(m_peer->RawControl()) : nullptr; }

private:
    BrowserHost* m_host;
    BrowserEmbedder* m_peer;
};

BrowserDispatch& DispatchOf(const std::shared_ptr<nilo::IDispatch>& dispatch) {
    return static_cast<BrowserDispatch&>(*dispatch);
}

}  // namespace

BrowserHost::BrowserHost(BrowserEmbedder& peer)
    : m_peer(peer),
      m_dispatch(std::make_shared<BrowserDispatch>(*this, peer)),
      m_dialogs([this] { return m_replacing || KioskNavigating(); }) {}

BrowserHost::~BrowserHost() {
    if (HWND host = m_peer.HostWindow()) {
        ::KillTimer(host, kAlternateTimer);
        ::KillTimer(host, kReplaceTimer);
    }
    // The program may still hold the control; its calls fail from now on.
    DispatchOf(m_dispatch).Detach();
}

bool BrowserHost::KioskNavigating() const {
    return m_kioskNavigationSince != 0 && ::GetTickCount() - m_kioskNavigationSince < kLoadTimeoutMs;
}

bool BrowserHost::TakeEvent(DISPID dispid, DISPPARAMS* params, bool topLevel) {
    if (!topLevel) return false;
    const std::u16string url = UrlArgument(params);
    const bool blank = IsBlankPage(url);
    switch (dispid) {
    case DISPID_BEFORENAVIGATE2:
    case DISPID_NAVIGATECOMPLETE2:
        return blank && m_alternate == Alternate::OpeningBlank;
    case DISPID_DOCUMENTCOMPLETE:
        if (blank && m_alternate == Alternate::OpeningBlank) {
            m_alternate = Alternate::Shown;
            WriteAlternate();
            return true;
        }
        // Writing the page may complete the blank document once more.
        if (blank && m_alternate == Alternate::Shown) return true;
        m_alternate = Alternate::None;
        m_kioskNavigationSince = 0;
        m_pageUrl = url;
        m_dialogs.NewPage();
        return false;
    case DISPID_NAVIGATEERROR:
        if (blank && m_alternate == Alternate::OpeningBlank) {
            m_alternate = Alternate::None;
            return true;
        }
        m_kioskNavigationSince = 0;
        return false;
    default:
        return false;
    }
}

HRESULT BrowserHost::Navigate(nilo::DISPPARAMS& params) {
    // Whatever the page left open cannot hold the kiosk's navigation, and
    // what the page asks meanwhile is answered "leave".
    PageDialogs::CloseOpen(::GetAncestor(m_peer.HostWindow(), GA_ROOT));
    m_kioskNavigationSince = ::GetTickCount() | 1;
    m_alternate = Alternate::None;
    if (m_replacing) {
        if (params.rgvarg.empty() || params.rgvarg.back().vt != nilo::VT_BSTR) return DISP_E_TYPEMISMATCH;
        m_navigationWaits = true;
        m_waitingUrl = params.rgvarg.back().bstrVal;
        return S_OK;
    }
    auto control = DispatchOf(m_dispatch).Control();
    if (!control) return E_FAIL;
    return control->Invoke(DISPID_NAVIGATE, LOCALE_SYSTEM_DEFAULT, nilo::DISPATCH_METHOD, params, nullptr,
                           nullptr, nullptr);
}

// Asked for while the control reports a failure: shown once the control has
// finished the event, from the loop.
void BrowserHost::ShowAlternate(std::u16string html) {
    m_alternateHtml = std::move(html);
    m_alternate = Alternate::Requested;
    ::SetTimer(m_peer.HostWindow(), kAlternateTimer, 0, OnTimer);
}

void BrowserHost::ForgetVisitor() {
    ForgetWebSession(m_peer.HostWindow());
    PageDialogs::CloseOpen(::GetAncestor(m_peer.HostWindow(), GA_ROOT));
    m_alternate = Alternate::None;
    ScheduleReplacement(false);
}

void BrowserHost::EndPage() {
    PageDialogs::CloseOpen(::GetAncestor(m_peer.HostWindow(), GA_ROOT));
    ScheduleReplacement(true);
}

void BrowserHost::ScheduleReplacement(bool pageGone) {
    m_pageGone = m_pageGone || pageGone;
    if (!m_replacing) {
        m_replacing = true;
        m_replacingSince = ::GetTickCount();
        m_navigationWaits = false;
    }
    TryReplacement();
}

void BrowserHost::TryReplacement() {
    const HWND host = m_peer.HostWindow();
    const HWND capture = ::GetCapture();  // a drag in the page runs a loop of the control's
    const bool busy = m_dialogs.Busy() || m_peer.InEvent() || (capture && (capture == host || ::IsChild(host, capture)));
    if (busy && ::GetTickCount() - m_replacingSince < kReplaceGiveUpMs) {
        ::SetTimer(host, kReplaceTimer, kReplaceRetryMs, OnTimer);
        return;
    }
    ::KillTimer(host, kReplaceTimer);
    const bool replaced = !busy && m_peer.ReplaceControl();
    m_replacing = false;
    if (replaced) {
        m_dialogs.NewPage();
        m_dialogs.ModelessChanged(true);
    }
    const std::u16string url = m_pageUrl;
    if (replaced) m_pageUrl.clear();
    const bool waits = std::exchange(m_navigationWaits, false);
    if (std::exchange(m_pageGone, false)) {
        // The program opens the portal afresh in answer; a navigation that
        // waited is not needed.
        nilo::Variant address = nilo::Variant::Str(url), reason = nilo::Variant::I4(PAGE_PROCESS_ENDED);
        nilo::DISPPARAMS params;
        params.rgvarg = {nilo::Variant::RefVariant(&reason), nilo::Variant::RefVariant(&address),
                         nilo::Variant::Dispatch(m_dispatch)};
        m_peer.RaiseEvent(DISPID_PAGEPROCESSGONE, params);
    } else if (waits) {
        if (auto control = DispatchOf(m_dispatch).Control()) NavigateControl(control.get(), m_waitingUrl);
    }
}

// The blank document the page is written into, opened by the host: the
// program is not told of it, and it takes no place in the back/forward list.
void BrowserHost::OpenBlank() {
    auto control = DispatchOf(m_dispatch).Control();
    if (!control || m_replacing) {
        m_alternate = Alternate::None;
        return;
    }
    m_alternate = Alternate::OpeningBlank;
    if (FAILED(NavigateControl(control.get(), u"about:blank", navNoHistory))) m_alternate = Alternate::None;
}

void BrowserHost::WriteAlternate() {
    IDispatch* control = m_peer.RawControl();
    if (!control) return;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VariantHolder document;
    if (FAILED(control->Invoke(DISPID_DOCUMENT, kIID_NULL, LOCALE_SYSTEM_DEFAULT, nilo::DISPATCH_PROPERTYGET, &none,
                               &document.v, nullptr, nullptr)) ||
        document.v.vt != VT_DISPATCH || !document.v.pdispVal)
        return;
    ComPtr<IPersistStreamInit> persist;
    document.v.pdispVal->QueryInterface(kIID_IPersistStreamInit, persist.PutVoid());
    ComPtr<IStream> stream = PageStream(m_alternateHtml);
    if (!persist || !stream || FAILED(persist->InitNew())) return;
    persist->Load(stream.Get());
}

void CALLBACK BrowserHost::OnTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    if (id != kReplaceTimer) ::KillTimer(hwnd, id);
    auto* peer = dynamic_cast<BrowserEmbedder*>(Peer::FromHandle(hwnd));
    BrowserHost* self = peer ? peer->Browser() : nullptr;
    if (!self) {
        ::KillTimer(hwnd, id);
        return;
    }
    if (id == kAlternateTimer && self->m_alternate == Alternate::Requested) self->OpenBlank();
    if (id == kReplaceTimer && self->m_replacing) self->TryReplacement();
}

}  // namespace nilo::win32

namespace nilo {

// The browser control's pages run in the kiosk's own process.
std::u16string PageSandboxOff() { return {}; }

}  // namespace nilo
