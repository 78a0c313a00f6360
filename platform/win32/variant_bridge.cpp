// The bridge between COM's automation and the portable dispatch interface:
// VARIANTs to and from nilo::Variant, and a real IDispatch (or HTML document)
// behind a nilo::IDispatch, so the program calls the hosted controls as it
// calls every backend's.
#include "platform/win32/win32_backend.h"

#include "platform/win32/variant_bridge.h"

#include <vector>

namespace nilo::win32 {

namespace {

// The length comes from SysStringLen rather than a search for a terminator, so zeros inside the
// text survive. A null BSTR is COM's other form of the empty string.
std::u16string FromBstr(BSTR b) { return b ? Utf16(b, SysStringLen(b)) : std::u16string(); }

// Needed ahead of the adapters it looks into. The pointer is borrowed: a caller that keeps it adds
// a reference, as ToVariant does.
IDispatch* RawDispatchOf(const std::shared_ptr<nilo::IDispatch>& disp);

// One argument of an outgoing call. A reference gets its value a slot of its
// own; a null reference to a variant is an optional argument left out.
void ToVariant(const nilo::Variant& in, VARIANT& out, VARIANT& refSlot, VARIANT_BOOL& boolSlot) {
    switch (unsigned(in.vt)) {
    case nilo::VT_I4: out.vt = VT_I4; out.lVal = in.lVal; break;
    case nilo::VT_R8: out.vt = VT_R8; out.dblVal = in.dblVal; break;
    case nilo::VT_BOOL: out.vt = VT_BOOL; out.boolVal = in.boolVal ? VARIANT_TRUE : VARIANT_FALSE; break;
    case nilo::VT_BSTR:
        out.vt = VT_BSTR;
        out.bstrVal = SysAllocStringLen(Wide(in.bstrVal), UINT(in.bstrVal.size()));
        break;
    case nilo::VT_ERROR: out.vt = VT_ERROR; out.scode = in.scode; break;
    case nilo::VT_DISPATCH:
        out.vt = VT_DISPATCH;
        out.pdispVal = RawDispatchOf(in.pdispVal);
        // The VARIANT counts as an owner of its pointer, so the borrowed one gets a reference of
        // its own here.
        if (out.pdispVal) out.pdispVal->AddRef();
        break;
    case nilo::VT_BYREF | nilo::VT_VARIANT:
        // A reference to another reference goes out as omitted too: each argument has just one
        // slot, and this keeps the recursion below to one level.
        if (!in.pvarVal || (in.pvarVal->vt & nilo::VT_BYREF)) {
            out.vt = VT_ERROR;
            out.scode = DISP_E_PARAMNOTFOUND;
            break;
        }
        ToVariant(*in.pvarVal, refSlot, refSlot, boolSlot);
        out.vt = VT_BYREF | VT_VARIANT;
        // The VARIANT now points into the caller's slot, which must stay in place until Invoke
        // returns and the value is read back.
        out.pvarVal = &refSlot;
        break;
    case nilo::VT_BYREF | nilo::VT_BOOL:
        boolSlot = in.pboolVal ? *in.pboolVal : VARIANT_FALSE;
        out.vt = VT_BYREF | VT_BOOL;
        out.pboolVal = &boolSlot;
        break;
    default:
        out.vt = VT_EMPTY;
        break;
    }
}

// IDispatch::Invoke with the portable arguments; a property put names its
// value as COM requires. References are written back after the call.
HRESULT CallDispatch(IDispatch* disp, DISPID dispid, LCID lcid, WORD flags, nilo::DISPPARAMS& params,
                     nilo::Variant* result) {
    if (!disp) return E_POINTER;
    const size_t n = params.rgvarg.size();
    // All three are sized before the first ToVariant, because args will hold pointers into refs
    // and bools; growing either later would leave those pointers dangling.
    VariantArray args(n), refs(n);
    std::vector<VARIANT_BOOL> bools(n, VARIANT_FALSE);
    // Copied index for index, so params must already be in COM's order, the last argument first.
    for (size_t i = 0; i < n; ++i) ToVariant(params.rgvarg[i], args[i], refs[i], bools[i]);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dp{args.Data(), nullptr, UINT(n), 0};
    // The one named argument is the first element of the array, so the new value of the property
    // has to be at index 0.
    if (flags & nilo::DISPATCH_PROPERTYPUT) dp.rgdispidNamedArgs = &named, dp.cNamedArgs = 1;
    VariantHolder returned;
    ExcepInfoHolder excep;
    UINT argErr = 0;
    const HRESULT hr = disp->Invoke(dispid, kIID_NULL, lcid, flags, &dp, result ? &returned.v : nullptr,
                                    &excep.e, &argErr);
    // Runs whatever hr says, so references are written back after a failed call too.
    for (size_t i = 0; i < n; ++i) {
        nilo::Variant& arg = params.rgvarg[i];
        // The test on args[i] leaves out references that were sent as omitted: their slot was
        // never filled, and copying it back would overwrite the caller's variant.
        if (arg.vt == (nilo::VT_BYREF | nilo::VT_VARIANT) && arg.pvarVal && args[i].vt == (VT_BYREF | VT_VARIANT))
            *arg.pvarVal = FromVariant(refs[i]);
        if (arg.vt == (nilo::VT_BYREF | nilo::VT_BOOL) && arg.pboolVal) *arg.pboolVal = bools[i];
    }
    // After a failure the caller's result keeps the value it had.
    if (SUCCEEDED(hr) && result) *result = FromVariant(returned.v);
    return hr;
}

HRESULT LookUpName(IDispatch* disp, const std::u16string& name, LCID lcid, nilo::DISPID* dispid) {
    if (!disp) return E_POINTER;
    std::u16string text = name;
    // GetIDsOfNames takes a pointer to non-const text, hence the local copy of the name.
    LPOLESTR names[1] = {const_cast<wchar_t*>(Wide(text))};
    DISPID id = 0;
    const HRESULT hr = disp->GetIDsOfNames(kIID_NULL, names, 1, lcid, &id);
    if (SUCCEEDED(hr) && dispid) *dispid = id;
    return hr;
}

// ---- adapters to the portable dispatch interfaces ---------------------------

class DocumentAdapter : public nilo::IHTMLDocument2 {
public:
    explicit DocumentAdapter(ComPtr<win32::IHTMLDocument2> doc) : m_doc(std::move(doc)) {}
    nilo::HRESULT GetIDsOfNames(const std::u16string& name, nilo::LCID lcid, nilo::DISPID* dispid) override {
        return LookUpName(m_doc.Get(), name, lcid, dispid);
    }
    nilo::HRESULT Invoke(nilo::DISPID dispid, nilo::LCID lcid, nilo::WORD flags, nilo::DISPPARAMS& params,
                         nilo::Variant* result, nilo::EXCEPINFO*, nilo::UINT*) override {
        return CallDispatch(m_doc.Get(), dispid, lcid, flags, params, result);
    }
    nilo::HRESULT get_Script(std::shared_ptr<nilo::IDispatch>* script) override {
        if (!script) return E_POINTER;
        ComPtr<win32::IDispatch> raw;
        // m_doc must not be null here; DispatchAdapter::QueryInterface builds this adapter only
        // once it holds a document.
        const HRESULT hr = m_doc->get_Script(raw.Put());
        if (FAILED(hr)) return hr;
        // Success without an object becomes a failure, so S_OK promises the caller a script to
        // call.
        if (!raw) return E_FAIL;
        *script = WrapDispatch(raw.Get());
        return S_OK;
    }
    win32::IDispatch* Raw() const { return m_doc.Get(); }

private:
    ComPtr<win32::IHTMLDocument2> m_doc;
};

// Wraps objects that come out of the control. When one is passed back as an argument,
// RawDispatchOf unwraps it, so the control receives its own pointer again.
class DispatchAdapter : public nilo::IDispatch {
public:
    explicit DispatchAdapter(ComPtr<win32::IDispatch> disp) : m_disp(std::move(disp)) {}
    nilo::HRESULT QueryInterface(const nilo::IID& iid, std::shared_ptr<nilo::IUnknown>* out) override {
        if (out && iid == nilo::IID_IHTMLDocument2) {
            ComPtr<win32::IHTMLDocument2> doc;
            if (SUCCEEDED(m_disp.As(kIID_IHTMLDocument2, doc)) && doc) {
                *out = std::make_shared<DocumentAdapter>(std::move(doc));
                return S_OK;
            }
            // Clears whatever the caller's pointer held, so a failed query cannot be mistaken for
            // a document.
            out->reset();
            return E_NOINTERFACE;
        }
        return nilo::IDispatch::QueryInterface(iid, out);
    }
    nilo::HRESULT GetIDsOfNames(const std::u16string& name, nilo::LCID lcid, nilo::DISPID* dispid) override {
        return LookUpName(m_disp.Get(), name, lcid, dispid);
    }
    nilo::HRESULT Invoke(nilo::DISPID dispid, nilo::LCID lcid, nilo::WORD flags, nilo::DISPPARAMS& params,
                         nilo::Variant* result, nilo::EXCEPINFO*, nilo::UINT*) override {
        return CallDispatch(m_disp.Get(), dispid, lcid, flags, params, result);
    }
    win32::IDispatch* Raw() const { return m_disp.Get(); }

private:
    ComPtr<win32::IDispatch> m_disp;
};

win32::IDispatch* RawDispatchOf(const std::shared_ptr<nilo::IDispatch>& disp) {
    if (auto* a = dynamic_cast<DispatchAdapter*>(disp.get())) return a->Raw();
    if (auto* d = dynamic_cast<DocumentAdapter*>(disp.get())) return d->Raw();
    // An object implemented on the portable side has no COM pointer behind it and reaches the
    // control as a null VT_DISPATCH.
    return nullptr;
}

}  // namespace

nilo::Variant FromVariant(const VARIANT& in) {
    const VARIANT* v = &in;
    // Follows at most four references, at depths 0 to 3; a fifth gives an empty variant. Without
    // the limit a variant that refers to itself would loop forever.
    for (int depth = 0; v->vt == (VT_BYREF | VT_VARIANT); ++depth) {
        if (!v->pvarVal || depth == 4) return {};
        v = v->pvarVal;
    }
    switch (v->vt) {
    case VT_BSTR: return nilo::Variant::Str(FromBstr(v->bstrVal));
    case VT_BYREF | VT_BSTR: return nilo::Variant::Str(v->byref ? FromBstr(*static_cast<BSTR*>(v->byref)) : u"");
    case VT_BOOL: return nilo::Variant::Bool(v->boolVal != VARIANT_FALSE);
    case VT_BYREF | VT_BOOL: return nilo::Variant::Bool(v->pboolVal && *v->pboolVal != VARIANT_FALSE);
    case VT_I4: return nilo::Variant::I4(v->lVal);
    case VT_R8: return nilo::Variant::R8(v->dblVal);
    case VT_DISPATCH: return nilo::Variant::Dispatch(WrapDispatch(v->pdispVal));
    case VT_UNKNOWN: {
        ComPtr<IDispatch> disp;
        // An object without IDispatch leaves disp null, and the result is a null dispatch rather
        // than an error.
        if (v->punkVal) v->punkVal->QueryInterface(kIID_IDispatch, disp.PutVoid());
        return nilo::Variant::Dispatch(WrapDispatch(disp.Get()));
    }
    case VT_ERROR: {
        nilo::Variant r;
        r.vt = nilo::VT_ERROR;
        r.scode = v->scode;
        return r;
    }
    case VT_I1: case VT_I2: case VT_UI1: case VT_UI2: case VT_UI4: case VT_INT: case VT_UINT: {
        VariantHolder as;
        // The conversion checks the range: a VT_UI1 of 200 becomes 200, while a VT_UI4 of
        // 3000000000 does not fit and gives an empty variant.
        if (SUCCEEDED(VariantChangeType(&as.v, v, 0, VT_I4))) return nilo::Variant::I4(as.v.lVal);
        return {};
    }
    case VT_R4: case VT_DATE: case VT_CY: case VT_I8: case VT_UI8: {
        VariantHolder as;
        // A double holds whole numbers exactly up to 2^53, so larger 64-bit integers may be
        // rounded. A date becomes its count of days, with the time as the fraction.
        if (SUCCEEDED(VariantChangeType(&as.v, v, 0, VT_R8))) return nilo::Variant::R8(as.v.dblVal);
        return {};
    }
    default:
        return {};
    }
}

VARIANT* EventArgument(DISPPARAMS* params, UINT place) {
    if (!params || !params->rgvarg || place >= params->cArgs) return nullptr;
    // With three arguments, place 0 is index 2 and place 2 is index 0. The check above keeps the
    // unsigned subtraction from wrapping. The pointer leads into params, so it lasts no longer
    // than they do.
    return &params->rgvarg[params->cArgs - 1 - place];
}

std::shared_ptr<nilo::IDispatch> WrapDispatch(win32::IDispatch* raw) {
    if (!raw) return nullptr;
    // Each call makes a new adapter, so two wrappers of one object are different pointers on the
    // portable side.
    return std::make_shared<DispatchAdapter>(ComPtr<win32::IDispatch>::Retain(raw));
}

}  // namespace nilo::win32
