// The WebKitGTK browser control, hosted in a real GTK dialog, against pages
// served on loopback: navigation events and cancelling, new windows kept in
// the one view, failed and finished loads, and the page script bridge's path
// to a page function.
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
namespace {

using namespace webbrowser;
constexpr UINT kBrowserId = 1001;
// Generous: a slow machine must not fail a test, and passing ones never wait.
constexpr unsigned kLoadTimeoutMs = 20000;
// The control gives a page that never comes webbrowser::kLoadTimeoutMs.
constexpr unsigned kTimedOutLoadMs = webbrowser::kLoadTimeoutMs + kLoadTimeoutMs;
const std::string kOfflinePage = "<html><body>offline</body></html>";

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
    {"/movie.webm", "Content-Type: video/webm\r\n\r\n\x1a\x45\xdf\xa3"},
};

// The pages of the test portal: kPages, kRawResponses, a refusal with any
// status, and "/never", held open, unanswered, until the server stops.
std::optional<std::string> AnswerPage(const std::string& path) {
    if (path == "/never") return std::nullopt;
    // "/status/500": a server that refuses the page with that status.
    if (path.rfind("/status/", 0) == 0) {
        const std::string status = path.substr(8), body = "server says " + status;
        return "HTTP/1.1 " + status + " Refused\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    auto raw = kRawResponses.find(path);
    if (raw != kRawResponses.end())
        return "HTTP/1.1 200 OK\r\nConnection: close\r\n" + raw->second;
    auto page = kPages.find(path);
    std::string body = page != kPages.end() ? page->second : "not found";
    return std::string(page != kPages.end() ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Serves the test portal on 127.0.0.1 and remembers every path asked for.
class PageServer : public RecordingServer {
public:
    PageServer() : RecordingServer(AnswerPage) {}
};

// The dialog hosting the browser: records each BeforeNavigate2 and cancels
// the addresses it is told to; records NavigateError and DocumentComplete,
// and answers a failure as the kiosk does when told to: cancelled, with a
// page of its own.
class HostDialog : public CWnd {
public:
    struct Event {
        std::u16string url;
        bool dispatchIsControl = false;
        bool wellFormed = false;
    };
    struct Failure {
        std::u16string url;
        int32_t status = 0;
        bool dispatchIsControl = false;
        bool wellFormed = false;
    };
    std::vector<Event> events;
    std::vector<std::u16string> cancelIfContains;
    std::vector<std::u16string> cancelForPageIfContains;  // only the top-level page's navigations
    std::vector<Failure> failures;
    std::vector<Event> completions;
    bool showOfflinePage = false;

    BOOL OnControlEvent(UINT idCtrl, DISPID dispid, DISPPARAMS& params) override {
        if (idCtrl != kBrowserId) return FALSE;
        if (dispid == DISPID_NAVIGATEERROR) return OnNavigateError(params);
        if (dispid == DISPID_DOCUMENTCOMPLETE) return OnDocumentComplete(params);
        if (dispid != DISPID_BEFORENAVIGATE2) return FALSE;
        auto& a = params.rgvarg;
        Event e;
        const WORD byRefVariant = VT_BYREF | VT_VARIANT;
        e.wellFormed = a.size() == 7 && a[6].vt == VT_DISPATCH && a[5].vt == byRefVariant && a[5].pvarVal &&
                       a[5].pvarVal->vt == VT_BSTR && a[4].vt == byRefVariant && a[3].vt == byRefVariant &&
                       a[2].vt == byRefVariant && a[1].vt == byRefVariant && a[0].vt == (VT_BYREF | VT_BOOL) &&
                       a[0].pboolVal && *a[0].pboolVal == VARIANT_FALSE;
        if (!e.wellFormed) {
            events.push_back(e);
            return TRUE;
        }
        e.url = a[5].pvarVal->bstrVal;
        e.dispatchIsControl = browser && a[6].pdispVal == browser->GetControlDispatch();
        for (const auto& part : cancelIfContains)
            if (e.url.find(part) != std::u16string::npos) *a[0].pboolVal = VARIANT_TRUE;
        for (const auto& part : cancelForPageIfContains)
            if (e.dispatchIsControl && e.url.find(part) != std::u16string::npos) *a[0].pboolVal = VARIANT_TRUE;
        events.push_back(e);
        return TRUE;
    }

    BOOL OnNavigateError(DISPPARAMS& params) {
        auto& a = params.rgvarg;
        const WORD byRefVariant = VT_BYREF | VT_VARIANT;
        Failure f;
        f.wellFormed = a.size() == 5 && a[4].vt == VT_DISPATCH && a[3].vt == byRefVariant && a[3].pvarVal &&
                       a[3].pvarVal->vt == VT_BSTR && a[2].vt == byRefVariant && a[1].vt == byRefVariant &&
                       a[1].pvarVal && a[1].pvarVal->vt == VT_I4 && a[0].vt == (VT_BYREF | VT_BOOL) && a[0].pboolVal &&
                       *a[0].pboolVal == VARIANT_FALSE;
        if (f.wellFormed) {
            f.url = a[3].pvarVal->bstrVal;
            f.status = a[1].pvarVal->lVal;
            f.dispatchIsControl = browser && a[4].pdispVal == browser->GetControlDispatch();
            if (showOfflinePage) {
                *a[0].pboolVal = VARIANT_TRUE;
                InvokeDispatch(browser->GetControlDispatch().get(), DISPID_LOADALTERNATEHTML, DISPATCH_METHOD,
                               VT_EMPTY, nullptr, {Variant::Str(U16(kOfflinePage)), Variant::Str(f.url)});
            }
        }
        failures.push_back(f);
        return TRUE;
    }

    BOOL OnDocumentComplete(DISPPARAMS& params) {
        auto& a = params.rgvarg;
        Event e;
        e.wellFormed = a.size() == 2 && a[1].vt == VT_DISPATCH && a[0].vt == (VT_BYREF | VT_VARIANT) && a[0].pvarVal &&
                       a[0].pvarVal->vt == VT_BSTR;
        if (e.wellFormed) {
            e.url = a[0].pvarVal->bstrVal;
            e.dispatchIsControl = browser && a[1].pdispVal == browser->GetControlDispatch();
        }
        completions.push_back(e);
        return TRUE;
    }

    static std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

    bool Raised(const std::u16string& url) const { return TimesRaised(url) > 0; }
    size_t TimesRaised(const std::u16string& url) const {
        return size_t(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.url == url; }));
    }

    CWnd* browser = nullptr;
};

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class BrowserControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = gtk_init_check(nullptr, nullptr); }

    void SetUp() override {
        if (!s_display) GTEST_SKIP() << "no display; run under Xvfb";
        ASSERT_TRUE(m_host.CreateWindowOfKind(WindowKind::Dialog, WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 600},
                                              nullptr, 0, u"host"));
        m_host.ShowWindow(SW_SHOW);
        ASSERT_TRUE(m_browser.CreateControl(ClassId(), u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 800, 600}, &m_host,
                                            kBrowserId));
        m_host.browser = &m_browser;
        m_control = m_browser.GetControlDispatch();
        ASSERT_TRUE(m_control);
        g_signal_connect(View(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                         }),
                         &m_loadsFinished);
    }

    WebKitWebView* View() {
        auto* peer = dynamic_cast<GtkPeer*>(m_browser.GetSafeHwnd());
        return peer ? WEBKIT_WEB_VIEW(peer->Widget()) : nullptr;
    }

    HRESULT Navigate(const std::string& url) {
        return InvokeDispatch(m_control.get(), DISPID_NAVIGATE, DISPATCH_METHOD, VT_EMPTY, nullptr,
                              {Variant::Str(U16(url)), Variant::RefVariant(nullptr), Variant::RefVariant(nullptr),
                               Variant::RefVariant(nullptr), Variant::RefVariant(nullptr)});
    }

    // Navigates and waits until the page is shown.
    void Load(const std::string& path) {
        const int before = m_loadsFinished;
        ASSERT_EQ(Navigate(m_server.Url(path)), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return m_loadsFinished > before; }, kLoadTimeoutMs));
        ASSERT_TRUE(WaitForPage(path));
    }

    bool WaitForPage(const std::string& path) {
        const std::string url = m_server.Url(path);
        return WaitUntil(
            [&] {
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
        auto outcome = std::make_shared<Outcome>();
        webkit_web_view_evaluate_javascript(
            View(), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Outcome>> holder(static_cast<std::shared_ptr<Outcome>*>(data));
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
        WaitUntil([&] { return outcome->done; }, kLoadTimeoutMs);
        return outcome->text;
    }

    std::shared_ptr<IDispatch> Document() {
        std::shared_ptr<IDispatch> document;
        InvokeDispatch(m_control.get(), DISPID_DOCUMENT, DISPATCH_PROPERTYGET, VT_DISPATCH, &document);
        return document;
    }

    // The bridge's path: Document, IHTMLDocument2, Script.
    std::shared_ptr<IDispatch> Script() {
        auto document = Document();
        if (!document) return nullptr;
        std::shared_ptr<IUnknown> html;
        if (FAILED(document->QueryInterface(IID_IHTMLDocument2, &html))) return nullptr;
        auto html2 = std::dynamic_pointer_cast<IHTMLDocument2>(html);
        std::shared_ptr<IDispatch> script;
        if (!html2 || FAILED(html2->get_Script(&script))) return nullptr;
        return script;
    }

    // Calls a page function as the bridge does: string arguments in COM order.
    HRESULT Call(IDispatch& script, const std::u16string& name, const std::vector<std::u16string>& args,
                 Variant* result = nullptr) {
        DISPID dispid = 0;
        HRESULT hr = script.GetIDsOfNames(name, LOCALE_SYSTEM_DEFAULT, &dispid);
        if (FAILED(hr)) return hr;
        DISPPARAMS params;
        for (auto it = args.rbegin(); it != args.rend(); ++it) params.rgvarg.push_back(Variant::Str(*it));
        Variant returned;
        EXCEPINFO excep;
        UINT argErr = UINT(-1);
        hr = script.Invoke(dispid, 0, DISPATCH_METHOD, params, &returned, &excep, &argErr);
        if (result) *result = returned;
        return hr;
    }

    static bool s_display;
    PageServer m_server;
    int m_loadsFinished = 0;
    HostDialog m_host;
    CWnd m_browser;
    std::shared_ptr<IDispatch> m_control;
};

bool BrowserControlTest::s_display = false;

TEST_F(BrowserControlTest, NavigateRaisesBeforeNavigate2WithTheUrl) {
    Load("/page");
    const std::u16string url = U16(m_server.Url("/page"));
    ASSERT_FALSE(m_host.events.empty());
    EXPECT_EQ(m_host.events.front().url, url);
    EXPECT_TRUE(m_host.events.front().wellFormed);
    EXPECT_TRUE(m_host.events.front().dispatchIsControl);
    EXPECT_EQ(Eval("document.body.textContent"), "page");
}

TEST_F(BrowserControlTest, CancelledNavigationsLeaveThePageAndNeverReachTheServer) {
    struct Case {
        const char* what;
        std::u16string cancel;
        std::function<void()> start;
        std::u16string raised;
    };
    const std::vector<Case> cases = {
        {"Navigate", u"cancel-me", [&] { Navigate(m_server.Url("/cancel-me")); }, U16(m_server.Url("/cancel-me"))},
        {"clicked link", u"cancel-me", [&] { Eval("document.getElementById('cancelled').click()"); },
         U16(m_server.Url("/cancel-me"))},
        {"video link", u"mms", [&] { Eval("document.getElementById('video').click()"); },
         u"mms://127.0.0.1/v/a.wmv#T"},
        {"new window", u"/opened", [&] { Eval("document.getElementById('blank').click()"); },
         U16(m_server.Url("/opened"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_host.cancelIfContains = {};
        Load("/links");
        m_host.cancelIfContains = {c.cancel};
        c.start();
        // Once the event is answered and the view is idle, a navigation that
        // went ahead would have been requested and shown.
        ASSERT_TRUE(WaitUntil([&] { return m_host.Raised(c.raised) && !webkit_web_view_is_loading(View()); },
                              kLoadTimeoutMs));
        EXPECT_EQ(Eval("location.pathname"), "/links");
    }
    EXPECT_FALSE(m_server.Saw("/cancel-me"));
    EXPECT_FALSE(m_server.Saw("/opened"));
}

TEST_F(BrowserControlTest, NewWindowOpensInTheSameView) {
    Load("/links");
    Eval("document.getElementById('blank').click()");
    ASSERT_TRUE(WaitForPage("/opened"));
    // Asked once, as for any other navigation.
    EXPECT_EQ(m_host.TimesRaised(U16(m_server.Url("/opened"))), 1u);
    EXPECT_EQ(Eval("document.body.textContent"), "opened");

    Eval("window.open('/page', 'other')");
    ASSERT_TRUE(WaitForPage("/page"));
    EXPECT_EQ(m_host.TimesRaised(U16(m_server.Url("/page"))), 1u);
}

TEST_F(BrowserControlTest, NavigationsInAFrameAreAskedAboutToo) {
    m_host.cancelIfContains = {u"mms"};
    Load("/framed");
    ASSERT_TRUE(m_host.Raised(U16(m_server.Url("/links"))));

    Eval("frames[0].document.getElementById('video').click()");
    ASSERT_TRUE(WaitUntil([&] { return m_host.Raised(u"mms://127.0.0.1/v/a.wmv#T"); }, kLoadTimeoutMs));
    Eval("frames[0].location.href = '/opened'");
    ASSERT_TRUE(WaitUntil([&] { return Eval("frames[0].document.body.textContent") == "opened"; }, kLoadTimeoutMs));
    EXPECT_TRUE(m_host.Raised(U16(m_server.Url("/opened"))));
    EXPECT_EQ(Eval("location.pathname"), "/framed");
}

TEST_F(BrowserControlTest, NoContextMenu) {
    // The default handler would show WebKit's menu; the control's own says it is handled.
    GPtr<WebKitContextMenu> menu(webkit_context_menu_new());
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    gboolean handled = FALSE;
    g_signal_emit_by_name(View(), "context-menu", menu.get(), event, nullptr, &handled);
    gdk_event_free(event);
    EXPECT_TRUE(handled);
}

TEST_F(BrowserControlTest, ResponsesThatAreNoPageAreRefusedAndThePageStays) {
    int downloads = 0;
    g_signal_connect(webkit_web_view_get_context(View()), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload*, gpointer data) { ++*static_cast<int*>(data); }),
                     &downloads);
    for (const char* path : {"/doc.pdf", "/setup.exe", "/report.html", "/data.bin", "/movie.webm"}) {
        SCOPED_TRACE(path);
        Load("/links");
        const int before = m_loadsFinished;
        ASSERT_EQ(Navigate(m_server.Url(path)), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return m_server.Saw(path) && m_loadsFinished > before; }, kLoadTimeoutMs));
        ASSERT_TRUE(WaitUntil([&] { return !webkit_web_view_is_loading(View()); }, kLoadTimeoutMs));
        EXPECT_EQ(Eval("location.pathname"), "/links");
        EXPECT_STREQ(webkit_web_view_get_uri(View()), m_server.Url("/links").c_str());
    }
    EXPECT_EQ(downloads, 0);
}

TEST_F(BrowserControlTest, DownloadThatStartsAnywayIsCancelled) {
    Load("/links");
    GPtr<WebKitDownload> download(webkit_web_view_download_uri(View(), m_server.Url("/setup.exe").c_str()));
    bool failed = false;
    g_signal_connect(download.get(), "failed",
                     G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) { *static_cast<bool*>(data) = true; }),
                     &failed);
    ASSERT_TRUE(WaitUntil([&] { return failed; }, kLoadTimeoutMs));
    EXPECT_EQ(webkit_download_get_destination(download.get()), nullptr) << "never given a place on disk";
}

TEST_F(BrowserControlTest, PrintRequestsAreHandledByTheControlAndShowNoDialog) {
    Load("/page");
    // Handlers run in order until one says it has handled the request: one
    // connected after the control's is never reached.
    bool reached = false;
    g_signal_connect(View(), "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer data) {
                         *static_cast<bool*>(data) = true;
                         return gboolean(TRUE);
                     }),
                     &reached);
    GPtr<WebKitPrintOperation> operation(webkit_print_operation_new(View()));
    gboolean handled = FALSE;
    g_signal_emit_by_name(View(), "print", operation.get(), &handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(reached);

    Eval("window.print()");
    WaitUntil([] { return false; }, 300);
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) EXPECT_FALSE(GTK_IS_DIALOG(it->data)) << G_OBJECT_TYPE_NAME(it->data);
    g_list_free(windows);
}

TEST_F(BrowserControlTest, TheViewTakesNoDrops) {
    Load("/page");
    gtk_widget_realize(GTK_WIDGET(View()));
    EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(View())), nullptr);
}

TEST_F(BrowserControlTest, BlankFramesAreAskedAboutAsFramesAndABlankPageAsThePage) {
    Load("/blank-frame");
    const auto blank = std::find_if(m_host.events.begin(), m_host.events.end(),
                                    [](const HostDialog::Event& e) { return e.url == u"about:blank"; });
    if (blank != m_host.events.end()) {
        EXPECT_FALSE(blank->dispatchIsControl) << "asked about as a frame's";
    }

    // The page itself going blank is asked about as the page's; refused, the
    // portal page comes back.
    m_host.cancelForPageIfContains = {u"about:blank"};
    m_host.events.clear();
    Eval("location.href = 'about:blank'");
    ASSERT_TRUE(WaitUntil([&] {
        return std::any_of(m_host.events.begin(), m_host.events.end(),
                           [](const HostDialog::Event& e) { return e.url == u"about:blank" && e.dispatchIsControl; });
    }, kLoadTimeoutMs));
    ASSERT_TRUE(WaitForPage("/blank-frame"));
    EXPECT_EQ(Eval("location.pathname"), "/blank-frame");
}

TEST_F(BrowserControlTest, NonAsciiCharactersReachTheProgramAsCharacters) {
    m_host.cancelIfContains = {u"mms"};
    Load("/korean");
    Eval("document.getElementById('video').click()");
    // Whole UTF-8 characters are decoded; %20, %2F, %41 and a broken sequence stay escaped.
    const std::u16string expected = u"mms://127.0.0.1/v/영화.wmv#영화%20제목%2F%41%E0%80";
    ASSERT_TRUE(WaitUntil([&] { return m_host.Raised(expected); }, kLoadTimeoutMs))
        << (m_host.events.empty() ? std::string() : Utf8(m_host.events.back().url));
}

TEST_F(BrowserControlTest, NoDocumentBeforeAnyPage) {
    EXPECT_EQ(Document(), nullptr);
    Load("/page");
    auto document = Document();
    ASSERT_NE(document, nullptr);
    for (const IID& iid : {IID_IHTMLDocument2, IID_IDispatch, IID_IUnknown}) {
        std::shared_ptr<IUnknown> out;
        EXPECT_EQ(document->QueryInterface(iid, &out), S_OK);
        EXPECT_NE(out, nullptr);
    }
}

TEST_F(BrowserControlTest, PageFunctionReceivesStringsIntact) {
    Load("/page");
    auto script = Script();
    ASSERT_NE(script, nullptr);
    const std::vector<std::vector<std::u16string>> calls = {
        {u"movie01", u"N"},
        {u"", u"N"},
        {u"say \"hi\" 'there' \\ back\\slash", u"N"},
        {u"line\nbreak\r\nand\u2028sep\u2029", u"N"},
        {u"한국어 제목 </script><b>", u"\U0001F3AC"},
        {std::u16string(u"nul\0inside", 10), u"N"},
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        Variant returned;
        ASSERT_EQ(Call(*script, u"updateViewContent", calls[i], &returned), S_OK);
        EXPECT_EQ(returned.vt, VT_BSTR);
        EXPECT_EQ(returned.bstrVal, u"stored");
        for (size_t arg = 0; arg < 2; ++arg) {
            std::string expected;
            for (char16_t c : calls[i][arg]) expected += (expected.empty() ? "" : ",") + std::to_string(unsigned(c));
            EXPECT_EQ(Eval("codes(" + std::to_string(i) + "," + std::to_string(arg) + ")"), expected);
        }
    }
    EXPECT_EQ(Eval("calls.length"), std::to_string(calls.size()));
}

TEST_F(BrowserControlTest, ScriptFailuresAreReported) {
    struct Case {
        const char* page;
        const char16_t* name;
        HRESULT expected;
    };
    const Case cases[] = {
        {"/nofunc", u"updateViewContent", DISP_E_UNKNOWNNAME},  // a global, but not a function
        {"/nofunc", u"frameOnly", DISP_E_UNKNOWNNAME},          // only inside a frame
        {"/nofunc", u"no'such\"name\\", DISP_E_UNKNOWNNAME},
        {"/throws", u"updateViewContent", DISP_E_EXCEPTION},
        {"/throws", u"hang", E_FAIL},                           // never answers: given up on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        Load(c.page);
        auto script = Script();
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(Call(*script, c.name, {u"movie01", u"N"}), c.expected);
    }
}

TEST_F(BrowserControlTest, NonStringArgumentIsATypeMismatch) {
    Load("/page");
    auto script = Script();
    ASSERT_NE(script, nullptr);
    DISPID dispid = 0;
    ASSERT_EQ(script->GetIDsOfNames(u"updateViewContent", LOCALE_SYSTEM_DEFAULT, &dispid), S_OK);
    DISPPARAMS params;
    params.rgvarg = {Variant::Str(u"N"), Variant::I4(7)};
    UINT argErr = UINT(-1);
    EXPECT_EQ(script->Invoke(dispid, 0, DISPATCH_METHOD, params, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    EXPECT_EQ(Eval("calls.length"), "0");
    EXPECT_EQ(InvokeDispatch(m_control.get(), 999, DISPATCH_METHOD, VT_EMPTY, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(BrowserControlTest, UnreachableServerIsNoCrash) {
    const std::string url = ClosedPortUrl("/authsvl?mac=x");

    const int before = m_loadsFinished;
    ASSERT_EQ(Navigate(url), S_OK);
    // The failed load finishes, then WebKit shows its error page.
    ASSERT_TRUE(WaitUntil([&] { return m_loadsFinished > before && !webkit_web_view_is_loading(View()); },
                          kLoadTimeoutMs));
    EXPECT_TRUE(m_host.Raised(U16(url)));
    // The error page has no page function to call.
    if (auto script = Script()) {
        EXPECT_TRUE(FAILED(Call(*script, u"updateViewContent", {u"movie01", u"N"})));
    }
    // And the next address loads as usual.
    Load("/page");
}

TEST_F(BrowserControlTest, ObjectsHeldAfterTheControlIsGoneFailSafely) {
    Load("/page");
    auto document = Document();
    auto script = Script();
    ASSERT_NE(script, nullptr);
    DISPID dispid = 0;
    ASSERT_EQ(script->GetIDsOfNames(u"updateViewContent", LOCALE_SYSTEM_DEFAULT, &dispid), S_OK);

    m_browser.DestroyWindow();
    EXPECT_TRUE(FAILED(Call(*script, u"updateViewContent", {u"movie01", u"N"})));
    std::shared_ptr<IDispatch> again;
    auto html = std::dynamic_pointer_cast<IHTMLDocument2>(document);
    ASSERT_NE(html, nullptr);
    EXPECT_TRUE(FAILED(html->get_Script(&again)));
    EXPECT_TRUE(FAILED(Navigate(m_server.Url("/page"))));
}

TEST_F(BrowserControlTest, EachKindOfFailedLoadRaisesNavigateErrorAndShowsTheProgramsPage) {
    struct Case {
        const char* what;
        std::string url;
        int32_t status;
        unsigned within;
    };
    const Case cases[] = {
        {"connection refused", ClosedPortUrl("/authsvl?macaddr=x"), INET_E_CANNOT_CONNECT, kLoadTimeoutMs},
        {"name not resolved", "http://nilo-vod-portal.invalid/authsvl", INET_E_RESOURCE_NOT_FOUND, kLoadTimeoutMs},
        {"HTTP 500", m_server.Url("/status/500"), 500, kLoadTimeoutMs},
        {"HTTP 404", m_server.Url("/status/404"), 404, kLoadTimeoutMs},
        {"no answer", m_server.Url("/never"), INET_E_CONNECTION_TIMEOUT, kTimedOutLoadMs},
    };
    m_host.showOfflinePage = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load("/page");
        m_host.failures.clear();
        m_host.completions.clear();
        ASSERT_EQ(Navigate(c.url), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return !m_host.failures.empty(); }, c.within));
        // Once the program's page is shown, nothing is loading any more.
        ASSERT_TRUE(WaitUntil([&] { return !webkit_web_view_is_loading(View()); }, kLoadTimeoutMs));
        ASSERT_EQ(m_host.failures.size(), 1u);
        const auto& failure = m_host.failures.front();
        EXPECT_TRUE(failure.wellFormed);
        EXPECT_TRUE(failure.dispatchIsControl);
        EXPECT_EQ(failure.url, U16(c.url));
        EXPECT_EQ(failure.status, c.status);
        EXPECT_EQ(Eval("document.body.textContent"), "offline") << "no engine or server text";
        EXPECT_STREQ(webkit_web_view_get_uri(View()), c.url.c_str()) << "shown under the failed address";
        EXPECT_TRUE(m_host.completions.empty()) << "neither the failed load nor the program's page completes";
        EXPECT_EQ(m_host.TimesRaised(U16(c.url)), 1u) << "the program's page is not asked about";
    }
    // The next page loads and completes as usual.
    m_host.completions.clear();
    Load("/page");
    ASSERT_EQ(m_host.completions.size(), 1u);
    EXPECT_EQ(m_host.completions.front().url, U16(m_server.Url("/page")));
}

TEST_F(BrowserControlTest, DocumentCompleteComesOnceForEachLoadedPage) {
    for (const char* path : {"/page", "/framed", "/links"}) {
        SCOPED_TRACE(path);
        m_host.completions.clear();
        Load(path);
        ASSERT_EQ(m_host.completions.size(), 1u) << "for the page, not its frames";
        EXPECT_TRUE(m_host.completions.front().wellFormed);
        EXPECT_TRUE(m_host.completions.front().dispatchIsControl);
        EXPECT_EQ(m_host.completions.front().url, U16(m_server.Url(path)));
    }
    EXPECT_TRUE(m_host.failures.empty());
}

TEST_F(BrowserControlTest, RefusalsAndInterruptedLoadsRaiseNoNavigateError) {
    Load("/links");
    // The program's own refusal of a navigation, and of a response.
    m_host.cancelIfContains = {u"cancel-me"};
    ASSERT_EQ(Navigate(m_server.Url("/cancel-me")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return m_host.Raised(U16(m_server.Url("/cancel-me"))); }, kLoadTimeoutMs));
    const int before = m_loadsFinished;
    ASSERT_EQ(Navigate(m_server.Url("/doc.pdf")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return m_server.Saw("/doc.pdf") && m_loadsFinished > before; }, kLoadTimeoutMs));
    // A load that a new navigation cuts short.
    ASSERT_EQ(Navigate(m_server.Url("/never")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return m_server.Saw("/never"); }, kLoadTimeoutMs));
    m_host.completions.clear();
    Load("/page");
    EXPECT_TRUE(m_host.failures.empty());
    ASSERT_EQ(m_host.completions.size(), 1u);
    EXPECT_EQ(m_host.completions.front().url, U16(m_server.Url("/page")));
}

TEST_F(BrowserControlTest, APageShownWhilePartOfItHangsIsStoppedAndCountsAsLoaded) {
    m_host.showOfflinePage = true;
    ASSERT_EQ(Navigate(m_server.Url("/hanging-image")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return !m_host.completions.empty(); }, kTimedOutLoadMs));
    EXPECT_TRUE(WaitUntil([&] { return !webkit_web_view_is_loading(View()); }, kLoadTimeoutMs)) << "stopped";
    EXPECT_TRUE(m_host.failures.empty()) << "the page came: no time-out";
    ASSERT_EQ(m_host.completions.size(), 1u);
    EXPECT_EQ(m_host.completions.front().url, U16(m_server.Url("/hanging-image")));
    EXPECT_EQ(Eval("document.body.textContent"), "shown");
}

TEST_F(BrowserControlTest, AFailureTheProgramDoesNotCancelShowsWhatTheServerSent) {
    Load("/page");
    const int before = m_loadsFinished;
    ASSERT_EQ(Navigate(m_server.Url("/status/404")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return m_loadsFinished > before && !webkit_web_view_is_loading(View()); },
                          kLoadTimeoutMs));
    ASSERT_EQ(m_host.failures.size(), 1u);
    EXPECT_EQ(m_host.failures.front().status, 404);
    EXPECT_EQ(Eval("document.body.textContent"), "server says 404");
    EXPECT_EQ(m_host.completions.size(), 1u) << "only /page completed";
}

}  // namespace
}  // namespace nilo::gtk
