#include "platform/gtk/page_script.h"

#include "platform/gtk/gtk_peer.h"
#include "platform/gtk/utf8_text.h"

#include <cmath>
#include <cstdio>

namespace nilo::gtk {

namespace {

// A page that does not answer a script call within this time is given up on,
// so a hung page cannot freeze the kiosk.
constexpr unsigned kScriptTimeoutMs = 3000;
constexpr DISPID kFirstScriptDispid = 1000;

// A JavaScript string literal that is also valid JSON. Every code unit outside
// printable ASCII is written as \uXXXX, so quotes, line breaks, U+2028, NUL and
// even a lone surrogate reach the page exactly as the caller gave them.
std::string JsString(const std::u16string& text) {
    std::string out = "\"";
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        }
    }
    return out + "\"";
}

// The outcome of one script evaluation, shared between the waiting caller and
// the callback, which may come after the caller has given up.
struct Evaluation {
    bool done = false;
    bool ok = false;
    bool threw = false;
    std::u16string message;
    Variant value;
};

Variant FromJs(JSCValue* value) {
    if (jsc_value_is_string(value)) {
        GText text(jsc_value_to_string(value));
        return Variant::Str(Utf16(text.get()));
    }
    if (jsc_value_is_boolean(value)) return Variant::Bool(jsc_value_to_boolean(value));
    if (jsc_value_is_number(value)) {
        double number = jsc_value_to_double(value);
        if (std::trunc(number) == number && number >= INT32_MIN && number <= INT32_MAX)
            return Variant::I4(int32_t(number));
        return Variant::R8(number);
    }
    return Variant();
}

void EvaluationFinished(GObject* source, GAsyncResult* result, gpointer data) {
    // Owns the reference the caller handed over with the call.
    std::unique_ptr<std::shared_ptr<Evaluation>> holder(static_cast<std::shared_ptr<Evaluation>*>(data));
    Evaluation& evaluation = **holder;
    GError* rawError = nullptr;
    GPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
    GErrorPtr error(rawError);
    if (value) {
        evaluation.ok = true;
        evaluation.value = FromJs(value.get());
    } else if (error) {
        evaluation.threw = error->domain == WEBKIT_JAVASCRIPT_ERROR && error->code == WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED;
        evaluation.message = Utf16(error->message);
    }
    evaluation.done = true;
}

// Runs script in the main frame's top-level document and waits for its
// result; a time-out leaves done false.
std::shared_ptr<Evaluation> Evaluate(WebKitWebView* view, const std::string& script) {
    auto evaluation = std::make_shared<Evaluation>();
    GPtr<GCancellable> cancellable(g_cancellable_new());
    webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), nullptr, nullptr,
                                        cancellable.get(), EvaluationFinished,
                                        new std::shared_ptr<Evaluation>(evaluation));
    if (!WaitUntil([&] { return evaluation->done; }, kScriptTimeoutMs)) g_cancellable_cancel(cancellable.get());
    return evaluation;
}

}  // namespace

void WaitForPage(WebKitWebView* view) { Evaluate(view, "0"); }

namespace {

// The page's script: its global functions, reached by name.
class PageScript : public IDispatch {
public:
    PageScript(std::weak_ptr<ViewState> state, unsigned page) : m_state(std::move(state)), m_page(page) {}

    HRESULT GetIDsOfNames(const std::u16string& name, LCID, DISPID* dispid) override {
        if (!dispid) return E_POINTER;
        auto state = Live();
        if (!state) return E_FAIL;
        if (name.empty()) return DISP_E_UNKNOWNNAME;
        auto evaluation = Evaluate(state->view, "typeof window[" + JsString(name) + "] === 'function'");
        if (!evaluation->done || !evaluation->ok) return E_FAIL;
        if (evaluation->value.vt != VT_BOOL || !evaluation->value.boolVal) return DISP_E_UNKNOWNNAME;
        auto known = state->dispids.find(name);
        if (known == state->dispids.end())
            known = state->dispids.emplace(name, kFirstScriptDispid + DISPID(state->dispids.size())).first;
        *dispid = known->second;
        return S_OK;
    }

    HRESULT Invoke(DISPID dispid, LCID, WORD flags, DISPPARAMS& params, Variant* result, EXCEPINFO* excep,
                   UINT* argErr) override {
        auto state = Live();
        if (!state) return E_FAIL;
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        const std::u16string* name = nullptr;
        for (const auto& [known, id] : state->dispids)
            if (id == dispid) name = &known;
        if (!name) return DISP_E_MEMBERNOTFOUND;

        // COM passes the last argument first.
        std::string args;
        for (size_t i = params.rgvarg.size(); i-- > 0;) {
            const Variant& arg = params.rgvarg[i];
            if (arg.vt != VT_BSTR) {
                if (argErr) *argErr = UINT(i);
                return DISP_E_TYPEMISMATCH;
            }
            if (!args.empty()) args += ',';
            args += JsString(arg.bstrVal);
        }
        // Only plain values come back; anything else would fail to cross over.
        std::string script = "(function () { var r = window[" + JsString(*name) + "](" + args +
                              "); return (typeof r === 'string' || typeof r === 'number' || "
                              "typeof r === 'boolean') ? r : undefined; })()";
        auto evaluation = Evaluate(state->view, script);
        if (!evaluation->done) return E_FAIL;
        if (evaluation->threw) {
            if (excep) {
                excep->bstrSource = u"JavaScript";
                excep->bstrDescription = evaluation->message;
                excep->scode = DISP_E_EXCEPTION;
            }
            return DISP_E_EXCEPTION;
        }
        if (!evaluation->ok) return E_FAIL;
        if (result) *result = evaluation->value;
        return S_OK;
    }

private:
    // The state while the view this page was in is still the one shown.
    std::shared_ptr<ViewState> Live() const {
        auto state = m_state.lock();
        return state && state->view && state->page == m_page ? state : nullptr;
    }

    std::weak_ptr<ViewState> m_state;
    unsigned m_page;
};

// The document shown in the view; its script is the page's.
class HtmlDocument : public IHTMLDocument2 {
public:
    HtmlDocument(std::weak_ptr<ViewState> state, unsigned page) : m_state(std::move(state)), m_page(page) {}

    HRESULT get_Script(std::shared_ptr<IDispatch>* script) override {
        if (!script) return E_POINTER;
        auto state = m_state.lock();
        if (!state || !state->view || state->page != m_page) return E_FAIL;
        *script = std::make_shared<PageScript>(m_state, m_page);
        return S_OK;
    }

    HRESULT Invoke(DISPID, LCID, WORD, DISPPARAMS&, Variant*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::weak_ptr<ViewState> m_state;
    unsigned m_page;
};

}  // namespace

void LoadAlternate(ViewState& state, const AlternatePage& page) {
    state.alternatePending = true;
    webkit_web_view_load_alternate_html(state.view, page.html.c_str(), page.uri.c_str(), nullptr);
}

std::shared_ptr<IHTMLDocument2> CurrentDocument(const std::shared_ptr<ViewState>& state) {
    return std::make_shared<HtmlDocument>(state, state->page);
}

}  // namespace nilo::gtk
