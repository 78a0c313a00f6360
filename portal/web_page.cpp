/*
 * Calls script functions of an HTML document through its dispatch interface. AttachDocument must
 * succeed first; InvokeScript then fetches the script object, looks the name up and invokes it. A
 * failure returns false and leaves its text in m_strLastError, which a later success does not
 * clear, so read it only after a false return.
 */
#include "portal/web_page.h"

#include "platform/machine.h"

namespace nilo {

namespace {
constexpr WORD kSystemDefaultLanguage = 0x0800;
}

void CWebPage::RecordError(const std::u16string& reason) { m_strLastError = u"JSCall Error:\n" + reason; }

std::u16string CWebPage::FormatSystemError(DWORD code) {
    std::u16string text = FormatSystemMessage(code, kSystemDefaultLanguage);
    return text.empty() ? u"FormatMessage Netive Error" : text;
}

bool CWebPage::AttachDocument(IDispatch* document) {
    if (!document) {
        RecordError(u"NULL pointer");
        return false;
    }
    // Dropped before the query, so that a failed attach leaves no document instead of the previous
    // one; a null argument returns earlier and keeps the previous one.
    m_pDocument.reset();
    std::shared_ptr<IUnknown> html;
    if (FAILED(document->QueryInterface(IID_IHTMLDocument2, &html)) ||
        !(m_pDocument = std::dynamic_pointer_cast<IHTMLDocument2>(html))) {
        RecordError(u"Failed to get HTML document COM object");
        return false;
    }
    return true;
}

bool CWebPage::InvokeScript(const std::u16string& name, const std::vector<std::u16string>& args, Variant* result) {
    if (!m_pDocument) {
        RecordError(u"NULL pointer");
        RecordError(u"Cannot GetScript");
        return false;
    }
    std::shared_ptr<IDispatch> script;
    if (FAILED(m_pDocument->get_Script(&script)) || !script) {
        RecordError(u"Cannot GetScript");
        return false;
    }
    DISPID dispid = 0;
    HRESULT hr = script->GetIDsOfNames(name, LOCALE_SYSTEM_DEFAULT, &dispid);
    if (FAILED(hr)) {
        RecordError(FormatSystemError(DWORD(hr)));
        return false;
    }

    DISPPARAMS params;
    // Invoke expects the arguments last first: for {a, b}, rgvarg[0] holds b and rgvarg[1] holds
    // a.
    for (auto it = args.rbegin(); it != args.rend(); ++it) params.rgvarg.push_back(Variant::Str(*it));
    Variant returned;
    EXCEPINFO excep;
    UINT argErr = UINT(-1);
    hr = script->Invoke(dispid, 0, DISPATCH_METHOD, params, &returned, &excep, &argErr);
    if (FAILED(hr)) {
        RecordError(FormatSystemError(DWORD(hr)));
        return false;
    }
    // Written only on success; a failed call leaves the caller's value as it was.
    if (result) *result = returned;
    return true;
}

bool CWebPage::InvokeScript(const std::u16string& name, const std::u16string& arg1, const std::u16string& arg2,
                            Variant* result) {
    return InvokeScript(name, std::vector<std::u16string>{arg1, arg2}, result);
}

}  // namespace nilo
