// The browser control's own dispatch ids, checked as the Windows control
// checks them.
#include "platform/control_contract.h"
#include "platform/gtk/browser_dispatch.h"
#include "platform/gtk/utf8_text.h"

namespace nilo::gtk {

using namespace webbrowser;

HRESULT BrowserDispatch::Invoke(DISPID dispid, LCID, WORD flags, DISPPARAMS& params, Variant* result, EXCEPINFO*,
                                UINT* argErr) {
    auto state = m_state.lock();
    if (!state || !state->view) return E_FAIL;
    switch (dispid) {
    case DISPID_NAVIGATE: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (params.rgvarg.empty()) return DISP_E_BADPARAMCOUNT;
        // The URL is the first argument, so the last in COM's order; the
        // optional flags, frame, post data and headers are not used.
        const Variant& url = params.rgvarg.back();
        if (url.vt != VT_BSTR) {
            if (argErr) *argErr = UINT(params.rgvarg.size() - 1);
            return DISP_E_TYPEMISMATCH;
        }
        std::string uri = Utf8(url.bstrVal);
        if (uri.empty()) return E_INVALIDARG;
        m_owner.Navigate(uri);
        return S_OK;
    }
    case DISPID_DOCUMENT:
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (!state->committed) return E_FAIL;
        if (result) *result = Variant::Dispatch(CurrentDocument(state));
        return S_OK;
    case DISPID_LOADALTERNATEHTML: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (params.rgvarg.size() != 2) return DISP_E_BADPARAMCOUNT;
        // COM order: the address, then the page.
        for (UINT i = 0; i < 2; ++i) {
            if (params.rgvarg[i].vt != VT_BSTR) {
                if (argErr) *argErr = i;
                return DISP_E_TYPEMISMATCH;
            }
        }
        AlternatePage page{Utf8(params.rgvarg[1].bstrVal), Utf8(params.rgvarg[0].bstrVal)};
        if (page.uri.empty()) return E_INVALIDARG;
        // Asked for while a failure is told: shown once the failed load is
        // stopped, in place of the engine's error page.
        if (state->reportingFailure) state->requested = std::move(page);
        else LoadAlternate(*state, page);
        return S_OK;
    }
    case DISPID_FORGETVISITOR:
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        m_owner.ForgetVisitor();
        return S_OK;
    case DISPID_PAGEMEMORYLIMIT: {
        if (!(flags & DISPATCH_PROPERTYPUT)) return DISP_E_MEMBERNOTFOUND;
        if (params.rgvarg.size() != 1) return DISP_E_BADPARAMCOUNT;
        if (params.rgvarg[0].vt != VT_I4) {
            if (argErr) *argErr = 0;
            return DISP_E_TYPEMISMATCH;
        }
        m_owner.SetPageMemoryLimit(params.rgvarg[0].lVal);
        return S_OK;
    }
    case DISPID_ENDPAGEPROCESS:
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        m_owner.EndPageProcess();
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace nilo::gtk
