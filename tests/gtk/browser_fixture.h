// The WebKitGTK browser control hosted in a real GTK dialog, against the
// pages of a test portal served on loopback: what the browser tests share.
#pragma once
#include "platform/control_contract.h"
#include "platform/gtk/gtk_peer.h"
#include "platform/gtk/utf8_text.h"
#include "tests/gtk/loopback_server.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nilo::gtk {

using namespace webbrowser;
// Ties the two halves together: SetUp creates the control with this id, and
// HostDialog::OnBrowserEvent ignores events that carry another one.
constexpr UINT kBrowserId = 1001;
// Generous: a slow machine must not fail a test, and passing ones never wait.
constexpr unsigned kLoadTimeoutMs = 20000;
// The control gives a page that never comes webbrowser::kLoadTimeoutMs.
constexpr unsigned kTimedOutLoadMs = webbrowser::kLoadTimeoutMs + kLoadTimeoutMs;
// Keep this plain ASCII: U16 widens it one byte at a time before it goes to the control.
const std::string kOfflinePage = "<html><body>offline</body></html>";

// Keyed by exact path; AnswerPage sends each value as a 200 text/html page in UTF-8. In "/page",
// calls keeps the arguments of every updateViewContent call, and codes(i, j) gives argument j of
// call i as character codes, so a test can compare text in ASCII: "AB" reads back as "65,66". The
// unary plus there lets the indexes arrive as strings. "/nofunc" holds the name as a number, and a
// function only inside its frame. hang() in "/throws" blocks the page's script on a synchronous
// request to "/never".
const std::map<std::string, std::string> kPages = {
    {"/page",
     "<html><head><script>var calls = [];"
     "function updateViewContent(contentId, flag) { calls.push([contentId, flag]); return 'stored'; }"
     "function codes(i, j) { return Array.prototype.map.call(calls[+i][+j], function (c) {"
     "  return c.charCodeAt(0); }).join(','); }"
     "</script></head><body>page</body></html>"},
    {"/nofunc",
     "<html><head><script>var updateViewContent = 5;</script></head><body>"
     "<iframe srcdoc=\"<script>function frameOnly() {}</script>\"></iframe></body></html>"},
    {"/throws",
     "<html><head><script>function updateViewContent() { throw new Error('boom'); }"
     "function hang() { var r = new XMLHttpRequest(); r.open('GET', '/never', false); r.send(); }"
     "</script></head><body>throws</body></html>"},
    {"/links",
     "<html><body><a id=\"video\" href=\"mms://127.0.0.1/v/a.wmv#T\">video</a>"
     "<a id=\"blank\" href=\"/opened\" target=\"_blank\">new window</a>"
     "<a id=\"cancelled\" href=\"/cancel-me\">cancelled</a></body></html>"},
    {"/framed", "<html><body><iframe src=\"/links\"></iframe></body></html>"},
    {"/opened", "<html><body>opened</body></html>"},
    {"/cancel-me", "<html><body>should never be served</body></html>"},
    {"/blank-frame", "<html><body><iframe src=\"about:blank\"></iframe></body></html>"},
    {"/hanging-image", "<html><body>shown<img src=\"/never\"></body></html>"},
    // A visitor's traces of every kind, then "stored" as the title.
    {"/store",
     "<html><body>store<script>"
     "document.cookie = 'visitor=kim; max-age=3600'; localStorage.setItem('visitor', 'kim');"
     "sessionStorage.setItem('visitor', 'kim');"
     "var steps = [new Promise(function (done) { var o = indexedDB.open('visitor', 1);"
     "  o.onupgradeneeded = function () { o.result.createObjectStore('s'); };"
     "  o.onsuccess = function () { var t = o.result.transaction('s', 'readwrite');"
     "    t.objectStore('s').put('kim', 'visitor'); t.oncomplete = done; t.onerror = done; };"
     "  o.onerror = done; }),"
     " window.caches ? caches.open('visitor').then(function (c) { return c.put('/cached', new Response('kim')); })"
     "   : Promise.resolve(),"
     " navigator.serviceWorker ? navigator.serviceWorker.register('/sw.js') : Promise.resolve()];"
     "Promise.all(steps.map(function (p) { return p.catch(function () {}); }))"
     "  .then(function () { document.title = 'stored'; });"
     "</script></body></html>"},
    // What the page finds of earlier visitors, as JSON in the title.
    {"/probe",
     "<html><body>probe<script>"
     "var found = {cookie: document.cookie, local: localStorage.getItem('visitor'),"
     "  session: sessionStorage.getItem('visitor'), history: history.length};"
     "Promise.all([indexedDB.databases().then(function (l) {"
     "    return l.some(function (d) { return d.name === 'visitor'; }); }),"
     "  window.caches ? caches.has('visitor') : Promise.resolve('none'),"
     "  navigator.serviceWorker ? navigator.serviceWorker.getRegistrations().then(function (l) { return l.length; })"
     "    : Promise.resolve('none')])"
     ".then(function (v) { found.indexedDB = v[0]; found.cache = v[1]; found.workers = v[2];"
     "  document.title = JSON.stringify(found); });"
     "</script></body></html>"},
    {"/alerts",
     "<html><body><script>for (var i = 0; i < 8; i++) alert('alert ' + i);"
     "var yes = 0; for (var j = 0; j < 8; j++) if (confirm('confirm ' + j)) yes++;"
     "document.title = 'confirmed ' + yes;</script></body></html>"},
    {"/korean",
     "<html><body><a id=\"video\" href=\"mms://127.0.0.1/v/%EC%98%81%ED%99%94.wmv#%EC%98%81%ED%99%94%20%EC"
     "%A0%9C%EB%AA%A9%2F%41%E0%80\">video</a></body></html>"},
};

// Responses a page may not become: each has headers of its own.
const std::map<std::string, std::string> kRawResponses = {
    {"/doc.pdf", "Content-Type: application/pdf\r\n\r\n%PDF-1.4\n%%EOF\n"},
    {"/setup.exe",
     "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=setup.exe\r\n\r\nMZ"},
    {"/report.html",
     "Content-Type: text/html\r\nContent-Disposition: attachment; filename=\"report.html\"\r\n\r\n<b>x</b>"},
    {"/data.bin", "Content-Type: application/octet-stream\r\n\r\n\x01\x02\x03"},
    {"/sw.js", "Content-Type: application/javascript\r\n\r\nself.addEventListener('fetch', function () {});"},
    {"/movie.webm", "Content-Type: video/webm\r\n\r\n\x1a\x45\xdf\xa3"},
};

// The pages of the test portal: kPages, kRawResponses, a refusal with any
// status, and "/never", held open, unanswered, until the server stops.
inline std::optional<std::string> AnswerPage(const std::string& path) {
    // Has to come before the lookups: neither map holds this path, so it would otherwise be
    // answered with the 404 below.
    if (path == "/never") return std::nullopt;
    // A server's redirect to a page the test cancels.
    if (path == "/redirect")
        return std::string("HTTP/1.1 302 Found\r\nLocation: /cancel-me\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // "/status/500": a server that refuses the page with that status.
    if (path.rfind("/status/", 0) == 0) {
        // 8 is the length of "/status/", so "/status/500" gives "500" and the 15-byte body "server
        // says 500". The text goes into the status line as it stands, unchecked.
        const std::string status = path.substr(8), body = "server says " + status;
        return "HTTP/1.1 " + status + " Refused\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    auto raw = kRawResponses.find(path);
    // The stored text brings its own headers and the blank line after them, so only the status
    // line and Connection are put in front. No Content-Length is sent; the body ends where the
    // connection closes. Entries are built from C string literals, so a zero byte in one would cut
    // it short there.
    if (raw != kRawResponses.end())
        return "HTTP/1.1 200 OK\r\nConnection: close\r\n" + raw->second;
    auto page = kPages.find(path);
    std::string body = page != kPages.end() ? page->second : "not found";
    // The chosen literal is wrapped in std::string because two plain character pointers cannot be
    // joined with +. The length is the body's size in bytes, as HTTP counts it, not in characters.
    return std::string(page != kPages.end() ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Serves the test portal on 127.0.0.1 and remembers every path asked for.
class PageServer : public RecordingServer {
public:
    // AnswerPage keeps no state between requests, so a path gets the same answer however often it
    // is asked for.
    PageServer() : RecordingServer(AnswerPage) {}
};

// The dialog hosting the browser: records each BeforeNavigate2 and cancels
// the addresses it is told to; records NavigateError and DocumentComplete,
// and answers a failure as the kiosk does when told to: cancelled, with a
// page of its own.
class HostDialog : public CWnd {
public:
    // One navigation or completion as it reached the dialog. topLevel is true when the event names
    // no frame; cancelUnset tells whether Cancel was still false on arrival, before the dialog
    // gave its own answer.
    struct Event {
        std::u16string url;
        bool topLevel = false;
        bool cancelUnset = false;
    };
    // Like Event, with the event's code kept unchanged in status.
    struct Failure {
        std::u16string url;
        int32_t status = 0;
        bool topLevel = false;
        bool cancelUnset = false;
    };
    std::vector<Event> events;
    // Matched as substrings against the pages' and the frames' addresses alike. An empty string is
    // found in every address and would cancel every navigation.
    std::vector<std::u16string> cancelIfContains;
    std::vector<std::u16string> cancelForPageIfContains;  // only the top-level page's navigations
    std::vector<Failure> failures;
    std::vector<Event> completions;
    // Set this only once browser is set, since the answer to a failure is sent through that
    // pointer.
    bool showOfflinePage = false;
    struct ProcessGone {
        std::u16string url;
        int32_t reason = -1;
    };
    std::vector<ProcessGone> processesGone;  // PageProcessGone
    std::vector<bool> responsiveness;        // each PageResponsive

    // The control raises its events in plain values, each asked with its
    // Cancel unset.
    BOOL OnBrowserEvent(UINT idCtrl, BrowserEvent& event) override {
        if (idCtrl != kBrowserId) return FALSE;
        switch (event.dispid) {
        case DISPID_BEFORENAVIGATE2: {
            // Copied before the lists are applied, so cancelUnset shows what the control passed in
            // and not what the dialog decides next.
            const Event e{event.url, !event.frame, !event.cancel};
            // Cancel is only ever set here, never cleared, so one match in either list is enough
            // and the order of the entries does not matter.
            for (const auto& part : cancelIfContains)
                if (e.url.find(part) != std::u16string::npos) event.cancel = true;
            for (const auto& part : cancelForPageIfContains)
                if (e.topLevel && e.url.find(part) != std::u16string::npos) event.cancel = true;
            // Cancelled navigations are recorded too: finding an address in events means that the
            // control asked, not that the page was loaded.
            events.push_back(e);
            return TRUE;
        }
        case DISPID_NAVIGATEERROR: {
            // A copy taken before Cancel is set; its address is also handed to the control below,
            // with the replacement page.
            const Failure f{event.url, event.code, !event.frame, !event.cancel};
            if (showOfflinePage) {
                event.cancel = true;
                // Calls back into the control while it is still raising this event. The failure is
                // recorded only after the call returns, so anything raised during it is recorded
                // first.
                InvokeDispatch(browser->GetControlDispatch().get(), DISPID_LOADALTERNATEHTML, DISPATCH_METHOD,
                               VT_EMPTY, nullptr, {Variant::Str(U16(kOfflinePage)), Variant::Str(f.url)});
            }
            failures.push_back(f);
            return TRUE;
        }
        case DISPID_DOCUMENTCOMPLETE:
            completions.push_back({event.url, !event.frame, !event.cancel});
            return TRUE;
        case DISPID_PAGEPROCESSGONE:
            processesGone.push_back({event.url, event.code});
            return TRUE;
        case DISPID_PAGERESPONSIVE:
            responsiveness.push_back(event.responsive);
            return TRUE;
        default:
            return FALSE;
        }
    }

    // The class needs a version of its own: the free U16 is declared after it, and the member
    // functions here would not find that one.
    static inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

    bool Raised(const std::u16string& url) const { return TimesRaised(url) > 0; }
    // Compares the whole address, unlike the substring match of the cancel lists, and counts frame
    // and cancelled navigations as well.
    size_t TimesRaised(const std::u16string& url) const {
        return size_t(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.url == url; }));
    }

    // Not owned. Null until SetUp has created the control, so events raised during creation find
    // it unset.
    CWnd* browser = nullptr;
};

// Turns each byte into one UTF-16 unit, which is right for ASCII only: a Korean letter, three
// bytes in UTF-8, would become three wrong units.
inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Gives each test its own server, dialog and control. Navigate, Document, Script and Call go
// through the control's IDispatch as a client would, while View, Eval and WaitForPage look at
// WebKit directly, so one side can be checked against the other.
class BrowserControlTest : public ::testing::Test {
protected:
    // gtk_init_check reports a missing display by returning false, where gtk_init would end the
    // process; SetUp then skips each test.
    static void SetUpTestSuite() { s_display = gtk_init_check(nullptr, nullptr); }

    void SetUp() override {
        if (!s_display) GTEST_SKIP() << "no display; run under Xvfb";
        ASSERT_TRUE(m_host.CreateWindowOfKind(WindowKind::Dialog, WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 600},
                                              nullptr, 0, u"host"));
        m_host.ShowWindow(SW_SHOW);
        ASSERT_TRUE(m_browser.CreateControl(ClassId(), u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 800, 600}, &m_host,
                                            kBrowserId));
        // Possible only now that the control exists; HostDialog needs it to answer a failure with
        // the offline page.
        m_host.browser = &m_browser;
        m_control = m_browser.GetControlDispatch();
        ASSERT_TRUE(m_control);
        CountLoads();
    }

    // Counts the finished loads of the view shown now.
    void CountLoads() {
        // The handler belongs to this one view, so call CountLoads again after the control has
        // switched to a new one; a second call on the same view would count each load twice.
        // WebKit also reports FINISHED after a failed load, so the count alone does not prove that
        // a page arrived. The unary plus turns the lambda into the plain function pointer
        // G_CALLBACK needs.
        g_signal_connect(View(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                         }),
                         &m_loadsFinished);
    }

    // The view the control shows now; a new visitor gets a new one.
    WebKitWebView* View() {
        auto* peer = dynamic_cast<GtkPeer*>(m_browser.GetSafeHwnd());
        if (!peer || !GTK_IS_CONTAINER(peer->Widget())) return nullptr;
        // The returned list is the caller's to free, but the widgets in it still belong to the
        // container. The view is therefore borrowed: do not unref it, and do not keep it across a
        // change of visitor.
        GList* children = gtk_container_get_children(GTK_CONTAINER(peer->Widget()));
        WebKitWebView* view = children && WEBKIT_IS_WEB_VIEW(children->data) ? WEBKIT_WEB_VIEW(children->data) : nullptr;
        g_list_free(children);
        return view;
    }

    HRESULT Navigate(const std::string& url) {
        // The address is followed by Navigate's four optional arguments, all passed as null
        // references. S_OK answers for the call only; Load waits for the page itself.
        return InvokeDispatch(m_control.get(), DISPID_NAVIGATE, DISPATCH_METHOD, VT_EMPTY, nullptr,
                              {Variant::Str(U16(url)), Variant::RefVariant(nullptr), Variant::RefVariant(nullptr),
                               Variant::RefVariant(nullptr), Variant::RefVariant(nullptr)});
    }

    // Navigates and waits until the page is shown.
    void Load(const std::string& path) {
        // Read before navigating, so that a load finishing during the call still counts.
        const int before = m_loadsFinished;
        // A failed ASSERT leaves only Load, not the test that called it; the test goes on with the
        // failure recorded.
        ASSERT_EQ(Navigate(m_server.Url(path)), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return m_loadsFinished > before; }, kLoadTimeoutMs));
        // The count may have risen for an earlier load that was just ending, so the address is
        // checked as well. A path that redirects ends at another address and would time out here.
        ASSERT_TRUE(WaitForPage(path));
    }

    bool WaitForPage(const std::string& path) {
        const std::string url = m_server.Url(path);
        return WaitUntil(
            [&] {
                // The view is fetched anew on each poll because the control may replace it
                // meanwhile. The address is null as long as nothing has been loaded.
                const char* uri = webkit_web_view_get_uri(View());
                return uri && url == uri && !webkit_web_view_is_loading(View());
            },
            kLoadTimeoutMs);
    }

    // Runs script in the page directly through WebKit, as a check beside the
    // control; the text of its result.
    std::string Eval(const std::string& script) {
        struct Outcome {
            bool done = false;
            std::string text;
        };
        // Shared between this call and the callback: if the wait times out, Eval returns while the
        // script may still finish later, and the callback then needs somewhere valid to write.
        auto outcome = std::make_shared<Outcome>();
        // Length -1 means the script is null-terminated, and the null world name selects the
        // page's own world, so the script sees the page's variables and functions.
        webkit_web_view_evaluate_javascript(
            View(), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes over the heap-allocated pointer passed as user data, so the callback's
                // share is released on every way out.
                std::unique_ptr<std::shared_ptr<Outcome>> holder(static_cast<std::shared_ptr<Outcome>*>(data));
                // Null when the script threw or could not run; the text then stays empty.
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value) {
                    char* text = jsc_value_to_string(value);
                    (*holder)->text = text;
                    g_free(text);
                    g_object_unref(value);
                }
                (*holder)->done = true;
            },
            new std::shared_ptr<Outcome>(outcome));
        // The result of the wait is not checked: a timeout gives an empty string, just as a failed
        // script or an empty result does.
        WaitUntil([&] { return outcome->done; }, kLoadTimeoutMs);
        return outcome->text;
    }

    std::shared_ptr<IDispatch> Document() {
        std::shared_ptr<IDispatch> document;
        // On failure the pointer simply stays null, which Script checks for.
        InvokeDispatch(m_control.get(), DISPID_DOCUMENT, DISPATCH_PROPERTYGET, VT_DISPATCH, &document);
        return document;
    }

    // The bridge's path: Document, IHTMLDocument2, Script.
    std::shared_ptr<IDispatch> Script() {
        auto document = Document();
        if (!document) return nullptr;
        std::shared_ptr<IUnknown> html;
        if (FAILED(document->QueryInterface(IID_IHTMLDocument2, &html))) return nullptr;
        // QueryInterface hands back an IUnknown, so the typed interface has to be reached with a
        // cast; a null result is caught below.
        auto html2 = std::dynamic_pointer_cast<IHTMLDocument2>(html);
        std::shared_ptr<IDispatch> script;
        if (!html2 || FAILED(html2->get_Script(&script))) return nullptr;
        return script;
    }

    // Calls a page function as the bridge does: string arguments in COM order.
    HRESULT Call(IDispatch& script, const std::u16string& name, const std::vector<std::u16string>& args,
                 Variant* result = nullptr) {
        DISPID dispid = 0;
        // A name the page does not offer ends the call here, with *result untouched.
        HRESULT hr = script.GetIDsOfNames(name, LOCALE_SYSTEM_DEFAULT, &dispid);
        if (FAILED(hr)) return hr;
        DISPPARAMS params;
        // COM keeps arguments last first: {"id", "flag"} is pushed as "flag", "id", and the page
        // function receives them in the written order again.
        for (auto it = args.rbegin(); it != args.rend(); ++it) params.rgvarg.push_back(Variant::Str(*it));
        Variant returned;
        EXCEPINFO excep;
        UINT argErr = UINT(-1);
        hr = script.Invoke(dispid, 0, DISPATCH_METHOD, params, &returned, &excep, &argErr);
        // Copied even when Invoke failed, so look at the HRESULT before using the value.
        if (result) *result = returned;
        return hr;
    }

    static bool s_display;
    // Members are destroyed in reverse order, and this order relies on it: the control's interface
    // goes first, then the browser and its dialog, and the server last. m_loadsFinished also
    // stands before the browser, whose view holds its address for the signal handler.
    PageServer m_server;
    int m_loadsFinished = 0;
    HostDialog m_host;
    CWnd m_browser;
    std::shared_ptr<IDispatch> m_control;
};

// Inline, so that several test sources can include this header and still share one definition.
inline bool BrowserControlTest::s_display = false;

}  // namespace nilo::gtk
