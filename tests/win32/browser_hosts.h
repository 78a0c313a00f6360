// What the browser control's tests share: the control hosted as the kiosk
// hosts it, the site's interfaces asked for, and events raised to the sink as
// the control raises them.
#pragma once
#include "portal/web_browser.h"
#include "control_hosts.h"

#include "platform/win32/control_host.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace wintest {

using nilo::win32::ComPtr;

// A browser control hosted as the kiosk hosts it.
struct HostedBrowser {
    HostedBrowser() { web.Create(u"", WS_CHILD | WS_VISIBLE, nilo::RECT{0, 0, 640, 480}, &host, 1001); }
    HostWindow host;
    nilo::CWeb_browser web;
};

template <class T>
ComPtr<T> Ask(const ComPtr<nilo::win32::IOleClientSite>& site, const GUID& iid) {
    ComPtr<T> out;
    if (site) site->QueryInterface(iid, out.PutVoid());
    return out;
}

// One event raised to the sink as the control raises it. The arguments are
// added in the event's own order; COM passes them the last first.
class EventCall {
public:
    EventCall() = default;
    EventCall(const EventCall&) = delete;
    EventCall& operator=(const EventCall&) = delete;
    ~EventCall() {
        for (nilo::win32::BSTR text : m_strings) nilo::win32::SysFreeString(text);
    }

    EventCall& Dispatch(nilo::win32::IDispatch* disp) {
        return Add(nilo::win32::VT_DISPATCH, [&](nilo::win32::VARIANT& v) { v.pdispVal = disp; });
    }
    EventCall& NewObjectSlot(nilo::win32::IDispatch** slot) {
        return Add(nilo::win32::VT_BYREF | nilo::win32::VT_DISPATCH, [&](nilo::win32::VARIANT& v) { v.byref = slot; });
    }
    EventCall& Text(const std::u16string& text) {
        return Add(nilo::win32::VT_BSTR, [&](nilo::win32::VARIANT& v) { v.bstrVal = String(text); });
    }
    EventCall& I4(LONG value) { return Add(nilo::win32::VT_I4, [&](nilo::win32::VARIANT& v) { v.lVal = value; }); }
    EventCall& Bool(bool value) {
        return Add(nilo::win32::VT_BOOL, [&](nilo::win32::VARIANT& v) { v.boolVal = value ? nilo::win32::VARIANT_TRUE : nilo::win32::VARIANT_FALSE; });
    }
    // Variants by reference, as BeforeNavigate2 and NavigateError pass them.
    EventCall& TextRef(const std::u16string& text) {
        return Ref(Value(nilo::win32::VT_BSTR, [&](nilo::win32::VARIANT& v) { v.bstrVal = String(text); }));
    }
    EventCall& I4Ref(LONG value) { return Ref(Value(nilo::win32::VT_I4, [&](nilo::win32::VARIANT& v) { v.lVal = value; })); }
    EventCall& EmptyRef() { return Ref(Value(nilo::win32::VT_EMPTY, [](nilo::win32::VARIANT&) {})); }
    EventCall& Cancel() {
        return Add(nilo::win32::VT_BYREF | nilo::win32::VT_BOOL, [&](nilo::win32::VARIANT& v) { v.pboolVal = &m_cancel; });
    }

    HRESULT To(const ComPtr<nilo::win32::IDispatch>& sink, nilo::win32::DISPID dispid) {
        std::vector<nilo::win32::VARIANT> lastFirst(m_args.rbegin(), m_args.rend());
        nilo::win32::DISPPARAMS params{lastFirst.empty() ? nullptr : lastFirst.data(), nullptr, UINT(lastFirst.size()), 0};
        return sink->Invoke(dispid, nilo::win32::kIID_NULL, 0, nilo::DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    bool Cancelled() const { return m_cancel != nilo::win32::VARIANT_FALSE; }

private:
    nilo::win32::BSTR String(const std::u16string& text) {
        m_strings.push_back(nilo::win32::SysAllocStringLen(nilo::win32::Wide(text), UINT(text.size())));
        return m_strings.back();
    }
    static nilo::win32::VARIANT Made(nilo::win32::VARTYPE vt, const std::function<void(nilo::win32::VARIANT&)>& fill) {
        nilo::win32::VARIANT v;
        nilo::win32::VariantInit(&v);
        v.vt = vt;
        fill(v);
        return v;
    }
    EventCall& Add(unsigned vt, const std::function<void(nilo::win32::VARIANT&)>& fill) {
        m_args.push_back(Made(nilo::win32::VARTYPE(vt), fill));
        return *this;
    }
    nilo::win32::VARIANT* Value(nilo::win32::VARTYPE vt, const std::function<void(nilo::win32::VARIANT&)>& fill) {
        m_referenced.push_back(Made(vt, fill));
        return &m_referenced.back();
    }
    EventCall& Ref(nilo::win32::VARIANT* value) {
        return Add(nilo::win32::VT_BYREF | nilo::win32::VT_VARIANT, [&](nilo::win32::VARIANT& v) { v.pvarVal = value; });
    }

    std::vector<nilo::win32::VARIANT> m_args;
    std::deque<nilo::win32::VARIANT> m_referenced;  // stays where it is while arguments point at it
    std::vector<nilo::win32::BSTR> m_strings;
    nilo::win32::VARIANT_BOOL m_cancel = nilo::win32::VARIANT_FALSE;
};

inline bool Raised(const HostWindow& host, nilo::DISPID dispid) {
    for (const auto& event : host.events)
        if (event.dispid == dispid) return true;
    return false;
}

}  // namespace wintest
