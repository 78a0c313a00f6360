// CWeb_browser: the window that hosts the web browser control and drives it
// by dispatch id.
#pragma once
#include "platform/control_contract.h"
#include "platform/window.h"

namespace nilo {

class CWeb_browser : public CWnd {
public:
    static const CLSID clsid;  // webbrowser::kClassId

    virtual BOOL Create(const std::u16string& windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CreateControl(clsid, windowName, style, rect, parent, id);
    }

    // Starts loading url and returns at once; the optional arguments may be null.
    void Navigate(const std::u16string& url, Variant* flags, Variant* targetFrameName, Variant* postData,
                  Variant* headers) {
        InvokeHelper(webbrowser::DISPID_NAVIGATE, DISPATCH_METHOD, VT_EMPTY, nullptr,
                     {Variant::Str(url), Variant::RefVariant(flags), Variant::RefVariant(targetFrameName),
                      Variant::RefVariant(postData), Variant::RefVariant(headers)});
    }

    // The loaded document's dispatch; null without a control or document.
    std::shared_ptr<IDispatch> get_Document() {
        std::shared_ptr<IDispatch> document;
        InvokeHelper(webbrowser::DISPID_DOCUMENT, DISPATCH_PROPERTYGET, VT_DISPATCH, &document);
        return document;
    }

    // Shows html in place of the page at url whose load failed; a control
    // without the member shows nothing of it.
    void LoadAlternateHtml(const std::u16string& html, const std::u16string& url) {
        InvokeHelper(webbrowser::DISPID_LOADALTERNATEHTML, DISPATCH_METHOD, VT_EMPTY, nullptr,
                     {Variant::Str(html), Variant::Str(url)});
    }

    // Forgets everything of the visitor's session; a control without the
    // member forgets nothing.
    void ForgetVisitor() { InvokeHelper(webbrowser::DISPID_FORGETVISITOR, DISPATCH_METHOD, VT_EMPTY, nullptr); }

    // The memory ceiling of the page processes started from now on, in MiB.
    void put_PageMemoryLimit(int32_t mebibytes) {
        InvokeHelper(webbrowser::DISPID_PAGEMEMORYLIMIT, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr,
                     {Variant::I4(mebibytes)});
    }

    // Ends the process of a page that stopped answering.
    void EndPageProcess() { InvokeHelper(webbrowser::DISPID_ENDPAGEPROCESS, DISPATCH_METHOD, VT_EMPTY, nullptr); }
};

}  // namespace nilo
