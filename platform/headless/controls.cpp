// Scripted browser and media player controls: they answer what the test set
// and log every call, in order.
#include "platform/backend.h"
#include "platform/control_contract.h"
#include "platform/headless/state.h"
#include "platform/page_sandbox.h"

#include <algorithm>

namespace nilo::headless {

namespace {
// Answers dispatch calls on a hosted browser or player from tables that the test fills, and raises
// browser events back at the window that hosts it. CreateControlPeer chooses the scripted class by
// CLSID and wraps it in a ControlPeer; BrowserOf and PlayerOf go the other way, from window to
// script. ScriptedDispatch::Invoke logs first, then answers from failures, properties or methods.
// A browser method may raise an event while its Invoke is still running, so host has to name the
// current window.
const CLSID kBrowserClsid = webbrowser::ClassId();
const CLSID kPlayerClsid = mediaplayer::ClassId();
using webbrowser::DISPID_BEFORENAVIGATE2;
using webbrowser::DISPID_DOCUMENTCOMPLETE;
using webbrowser::DISPID_LOADALTERNATEHTML;
using webbrowser::DISPID_NAVIGATE;
using webbrowser::DISPID_NAVIGATEERROR;

class ControlPeer : public WindowPeer {
public:
    ControlPeer(CWnd& wnd, std::shared_ptr<ScriptedDispatch> control) : WindowPeer(wnd), m_control(std::move(control)) {}
    std::unique_ptr<PaintSurface> BeginPaint() override { return nullptr; }
    std::shared_ptr<IDispatch> Control() const override { return m_control; }
    // The browser raises its events at host, so that pointer has to move along with the peer. A
    // player keeps no window, so the cast gives null and nothing more is needed.
    void Rebind(CWnd& wnd) override {
        WindowPeer::Rebind(wnd);
        if (auto* browser = dynamic_cast<ScriptedBrowser*>(m_control.get())) browser->host = &wnd;
    }
    ScriptedDispatch* Scripted() const { return m_control.get(); }

private:
    std::shared_ptr<ScriptedDispatch> m_control;
};

ScriptedDispatch* ScriptedOf(const CWnd& wnd) {
    // Only CreateControlPeer makes a ControlPeer, so the cast gives null for an ordinary window.
    auto* peer = dynamic_cast<ControlPeer*>(wnd.GetSafeHwnd());
    return peer ? peer->Scripted() : nullptr;
}
}  // namespace

// Flags must match exactly: a call logged as method and property get together is not counted when
// only the method flag is asked for.
size_t CallLog::Count(const std::string& object, DISPID dispid, WORD flags) const {
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const DispatchCall& c) {
        return c.object == object && c.dispid == dispid && c.flags == flags;
    }));
}

ScriptedDispatch::ScriptedDispatch(std::string name, std::shared_ptr<CallLog> log)
    : m_name(std::move(name)), m_log(std::move(log)) {}

HRESULT ScriptedDispatch::Invoke(DISPID dispid, LCID, WORD flags, DISPPARAMS& params, Variant* result,
                                 EXCEPINFO*, UINT*) {
    // DISPPARAMS holds the arguments last first. Read backwards, a call f(a, b) that arrives as
    // {b, a} gives args[0] = a.
    std::vector<Variant> args(params.rgvarg.rbegin(), params.rgvarg.rend());
    // Logged before the answer is worked out, so calls that fail are recorded too.
    m_log->calls.push_back(DispatchCall{m_name, dispid, flags, args});
    // A set failure comes before properties and methods: a put that fails leaves the stored value
    // alone, and a method's handler does not run.
    auto failure = failures.find(dispid);
    if (failure != failures.end()) return failure->second;
    if (flags & DISPATCH_PROPERTYPUT) {
        if (args.empty()) return DISP_E_BADPARAMCOUNT;
        // The new value of a put is the last argument in natural order. Index arguments before it
        // are ignored, so one dispid has one stored value.
        properties[dispid] = args.back();
        return S_OK;
    }
    if (flags & DISPATCH_PROPERTYGET) {
        auto it = properties.find(dispid);
        if (it != properties.end()) {
            if (result) *result = it->second;
            return S_OK;
        }
        // A caller may set the get and method flags together. Then a dispid without a stored value
        // is tried as a method; a pure get fails here.
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    }
    auto method = methods.find(dispid);
    // A method without a handler succeeds and leaves result untouched.
    return method != methods.end() ? method->second(args) : S_OK;
}

ScriptedPlayer::ScriptedPlayer() : ScriptedDispatch("player", std::make_shared<CallLog>()) {
    // The sub-objects write to the player's own log, so one list shows the order of calls across
    // the player and its parts.
    controls = std::make_shared<ScriptedDispatch>("player.controls", SharedLog());
    settings = std::make_shared<ScriptedDispatch>("player.settings", SharedLog());
    currentMedia = std::make_shared<ScriptedDispatch>("player.currentMedia", SharedLog());
    properties[mediaplayer::DISPID_CONTROLS] = Variant::Dispatch(controls);
    properties[mediaplayer::DISPID_SETTINGS] = Variant::Dispatch(settings);
    properties[mediaplayer::DISPID_CURRENTMEDIA] = Variant::Dispatch(currentMedia);
    // Position, duration and volume are written through the sub-objects, so these must exist by
    // now. The starting values let a get succeed before the test sets anything.
    SetPlayState(0);
    SetFullScreen(false);
    SetPosition(0);
    SetDuration(0);
    SetVolume(50);
}

ScriptedBrowser::ScriptedBrowser() : ScriptedDispatch("browser", std::make_shared<CallLog>()) {
    // The handlers capture this, so they belong to this one object; a copied browser would carry
    // handlers that still act on the first.
    methods[DISPID_NAVIGATE] = [this](std::vector<Variant>& args) {
        std::u16string url = args.empty() ? std::u16string() : args[0].bstrVal;
        navigations.push_back(url);
        // Without a host, or with the event switched off, the navigation counts as not cancelled.
        // The event runs inside Navigate: if the parent goes to B while asked about A and cancels
        // neither, navigations reads A, B but completed reads B, A.
        bool cancelled = raiseBeforeNavigate && host && FireBeforeNavigate2(*host, url);
        if (!cancelled) completed.push_back(url);
        return S_OK;
    };
    methods[webbrowser::DISPID_FORGETVISITOR] = [this](std::vector<Variant>&) {
        ++forgotten;
        return S_OK;
    };
    methods[webbrowser::DISPID_ENDPAGEPROCESS] = [this](std::vector<Variant>&) {
        if (host) FirePageProcessGone(*host, completed.empty() ? u"" : completed.back(), webbrowser::PAGE_PROCESS_ENDED);
        return S_OK;
    };
    methods[DISPID_LOADALTERNATEHTML] = [this](std::vector<Variant>& args) {
        // Both arguments must be strings, the HTML first and its address second; otherwise no page
        // is recorded.
        if (args.size() != 2 || args[0].vt != VT_BSTR || args[1].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        alternatePages.push_back({args[0].bstrVal, args[1].bstrVal});
        return S_OK;
    };
}

HRESULT ScriptedScript::GetIDsOfNames(const std::u16string& name, LCID lcid, DISPID* dispid) {
    // Noted before the lookup, so the locale of a failed one is kept as well.
    lookupLocales.push_back(lcid);
    auto it = functions.find(name);
    if (it == functions.end()) return DISP_E_UNKNOWNNAME;
    *dispid = it->second.dispid;
    return S_OK;
}

HRESULT ScriptedScript::Invoke(DISPID dispid, LCID, WORD flags, DISPPARAMS& params, Variant*, EXCEPINFO*, UINT*) {
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    // The map is keyed by name, so the dispid is found by a search. The call is kept with its
    // function, and no CallLog is involved.
    for (auto& [name, fn] : functions) {
        if (fn.dispid != dispid) continue;
        fn.calls.emplace_back(params.rgvarg.rbegin(), params.rgvarg.rend());
        return fn.result;
    }
    return DISP_E_MEMBERNOTFOUND;
}

ScriptedScript::Function& ScriptedScript::Define(const std::u16string& name, HRESULT result) {
    Function& fn = functions[name];
    // The entry for a new name is already in the map and counts in its size, so the first function
    // gets 1001 and the second 1002.
    fn.dispid = DISPID(1000 + functions.size());
    fn.result = result;
    return fn;
}

HRESULT ScriptedDocument::get_Script(std::shared_ptr<IDispatch>* out) {
    // On failure out is left as it was.
    if (scriptFails || !script) return E_FAIL;
    *out = script;
    return S_OK;
}

// The second cast tells the two controls apart: a window that hosts a player gives null here. The
// pointer is not owned and lasts only as long as the control.
ScriptedBrowser* BrowserOf(const CWnd& wnd) { return dynamic_cast<ScriptedBrowser*>(ScriptedOf(wnd)); }
ScriptedPlayer* PlayerOf(const CWnd& wnd) { return dynamic_cast<ScriptedPlayer*>(ScriptedOf(wnd)); }

void SetPageSandboxOff(const std::u16string& why) { TheState().pageSandboxOff = why; }

void SetControlCreatable(const CLSID& clsid, bool creatable) {
    // Only later creations are affected; controls that already exist go on working.
    // CreateControlPeer looks the class up by the same text form.
    if (creatable) TheState().uncreatable.erase(GuidToString(clsid));
    else TheState().uncreatable.insert(GuidToString(clsid));
}

int ControlsCreated(const CLSID& clsid) { return TheState().created[GuidToString(clsid)]; }

namespace {
// Raises one event of the browser control as the GTK control does: in plain
// values. Returns the parent's Cancel.
bool Raise(CWnd& browserWnd, BrowserEvent event) {
    // The event is this function's own copy, and the answer is read from it straight after the
    // call.
    RaiseBrowserEvent(browserWnd, event);
    return event.cancel;
}
}  // namespace

bool FireBeforeNavigate2(CWnd& browserWnd, const std::u16string& url) {
    // The values go by position: dispid, whether a frame raised it, then the address. Only the
    // second differs between the page and frame forms.
    return Raise(browserWnd, {DISPID_BEFORENAVIGATE2, false, url});
}

bool FireFrameBeforeNavigate2(CWnd& browserWnd, const std::u16string& url) {
    return Raise(browserWnd, {DISPID_BEFORENAVIGATE2, true, url});
}

bool FireNavigateError(CWnd& browserWnd, const std::u16string& url, int32_t statusCode) {
    return Raise(browserWnd, {DISPID_NAVIGATEERROR, false, url, statusCode});
}

bool FireFrameNavigateError(CWnd& browserWnd, const std::u16string& url, int32_t statusCode) {
    return Raise(browserWnd, {DISPID_NAVIGATEERROR, true, url, statusCode});
}

void FireDocumentComplete(CWnd& browserWnd, const std::u16string& url) {
    Raise(browserWnd, {DISPID_DOCUMENTCOMPLETE, false, url});
}

void FirePageProcessGone(CWnd& browserWnd, const std::u16string& url, int32_t reason) {
    // The reason travels in the place that a navigation error uses for its status code.
    Raise(browserWnd, {webbrowser::DISPID_PAGEPROCESSGONE, false, url, reason});
}

void FirePageResponsive(CWnd& browserWnd, bool responsive) {
    BrowserEvent event;
    event.dispid = webbrowser::DISPID_PAGERESPONSIVE;
    event.responsive = responsive;
    Raise(browserWnd, event);
}

}  // namespace nilo::headless

namespace nilo::backend {

std::unique_ptr<WindowPeer> CreateControlPeer(CWnd& wnd, const CLSID& clsid) {
    auto& s = headless::TheState();
    std::string key = GuidToString(clsid);
    // Refused before the count goes up, so ControlsCreated counts only controls that were really
    // made.
    if (s.uncreatable.count(key)) return nullptr;
    std::shared_ptr<headless::ScriptedDispatch> control;
    if (clsid == headless::kBrowserClsid) {
        auto browser = std::make_shared<headless::ScriptedBrowser>();
        browser->host = &wnd;
        control = browser;
    } else if (clsid == headless::kPlayerClsid) {
        control = std::make_shared<headless::ScriptedPlayer>();
    } else {
        return nullptr;
    }
    ++s.created[key];
    // Held weakly, so this list does not keep a closed window's control alive. It has to be added
    // before the move below empties control.
    s.liveControls.push_back(control);
    return std::make_unique<headless::ControlPeer>(wnd, std::move(control));
}

}  // namespace nilo::backend

namespace nilo {

std::u16string PageSandboxOff() { return headless::TheState().pageSandboxOff; }

}  // namespace nilo
