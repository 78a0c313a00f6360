// The WebKitGTK browser control, hosted in a real GTK dialog, against pages
// served on loopback: navigation events and cancelling, new windows kept in
// the one view, failed and finished loads, and the page script bridge's path
// to a page function.
#include "tests/gtk/browser_fixture.h"

namespace nilo::gtk {
namespace {

// The cancel flag has to arrive unset, because the host's way of refusing is to set it. Left
// alone, it lets the load go ahead, which the page text at the end confirms.
TEST_F(BrowserControlTest, NavigateRaisesBeforeNavigate2WithTheUrl) {
    Load("/page");
    const std::u16string url = U16(m_server.Url("/page"));
    ASSERT_FALSE(m_host.events.empty());
    EXPECT_EQ(m_host.events.front().url, url);
    EXPECT_TRUE(m_host.events.front().cancelUnset);
    EXPECT_TRUE(m_host.events.front().topLevel);
    EXPECT_EQ(Eval("document.body.textContent"), "page");
}

// Six ways of starting a navigation go through the same steps: load /links, set the text to cancel
// on, start, wait for the event, and check that the page has not moved.
TEST_F(BrowserControlTest, CancelledNavigationsLeaveThePageAndNeverReachTheServer) {
    // cancel is only a piece of the address, while raised is the whole address the event must
    // carry. They are kept apart because a case may start somewhere else: the redirect case asks
    // for /redirect but must be asked about /cancel-me.
    struct Case {
        const char* what;
        std::u16string cancel;
        std::function<void()> start;
        std::u16string raised;
    };
    // The start functions run only after /links has loaded, so the elements they click exist by
    // then. The expected addresses, by contrast, are worked out as the table is built.
    const std::vector<Case> cases = {
        {"Navigate", u"cancel-me", [&] { Navigate(m_server.Url("/cancel-me")); }, U16(m_server.Url("/cancel-me"))},
        {"clicked link", u"cancel-me", [&] { Eval("document.getElementById('cancelled').click()"); },
         U16(m_server.Url("/cancel-me"))},
        {"video link", u"mms", [&] { Eval("document.getElementById('video').click()"); },
         u"mms://127.0.0.1/v/a.wmv#T"},
        {"new window", u"/opened", [&] { Eval("document.getElementById('blank').click()"); },
         U16(m_server.Url("/opened"))},
        {"scripted location", u"cancel-me", [&] { Eval("location.href = '/cancel-me'"); },
         U16(m_server.Url("/cancel-me"))},
        // The server's redirect is asked about with the address it leads to.
        {"server redirect", u"cancel-me", [&] { Eval("location.href = '/redirect'"); },
         U16(m_server.Url("/cancel-me"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's rule is lifted while the start page loads, and this case's own is
        // set only afterwards, so that no rule applies to the start page.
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
    // Checked once for the whole table. /redirect itself does reach the server, since the redirect
    // comes from there; only the address it leads to must not. The mms link has no HTTP request to
    // look for.
    EXPECT_FALSE(m_server.Saw("/cancel-me"));
    EXPECT_FALSE(m_server.Saw("/opened"));
}

// A page can ask for a window by a link or by script, and both must replace the page in the
// existing view. The counts would be 2 if the request for a window and the load that follows it
// were each put to the host.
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

// Only addresses containing mms are cancelled, so the same frame shows both outcomes: the video
// link is refused, while /opened loads. The outer page must stay at /framed throughout.
TEST_F(BrowserControlTest, NavigationsInAFrameAreAskedAboutToo) {
    m_host.cancelIfContains = {u"mms"};
    Load("/framed");
    // /links is the frame's document, and the video element clicked next is looked up inside it.
    ASSERT_TRUE(m_host.Raised(U16(m_server.Url("/links"))));

    Eval("frames[0].document.getElementById('video').click()");
    ASSERT_TRUE(WaitUntil([&] { return m_host.Raised(u"mms://127.0.0.1/v/a.wmv#T"); }, kLoadTimeoutMs));
    Eval("frames[0].location.href = '/opened'");
    // The wait polls the frame's own text, because the outer page does not change and so cannot
    // show when the frame has loaded.
    ASSERT_TRUE(WaitUntil([&] { return Eval("frames[0].document.body.textContent") == "opened"; }, kLoadTimeoutMs));
    EXPECT_TRUE(m_host.Raised(U16(m_server.Url("/opened"))));
    EXPECT_EQ(Eval("location.pathname"), "/framed");
}

TEST_F(BrowserControlTest, NoContextMenu) {
    // The default handler would show WebKit's menu; the control's own says it is handled.
    GPtr<WebKitContextMenu> menu(webkit_context_menu_new());
    // The signal is emitted by hand with a bare button press, so no real click is needed. The
    // event belongs to the test and is freed after the emission; the menu is released by its GPtr.
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    gboolean handled = FALSE;
    g_signal_emit_by_name(View(), "context-menu", menu.get(), event, nullptr, &handled);
    gdk_event_free(event);
    EXPECT_TRUE(handled);
}

// Each path must reach the server, since it is the response and not the address that gets refused.
// The refusal must neither replace /links nor turn into a download.
TEST_F(BrowserControlTest, ResponsesThatAreNoPageAreRefusedAndThePageStays) {
    int downloads = 0;
    g_signal_connect(webkit_web_view_get_context(View()), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload*, gpointer data) { ++*static_cast<int*>(data); }),
                     &downloads);
    for (const char* path : {"/doc.pdf", "/setup.exe", "/report.html", "/data.bin", "/movie.webm"}) {
        SCOPED_TRACE(path);
        Load("/links");
        // Taken after /links has loaded, so that only the end of the refused load can raise the
        // count.
        const int before = m_loadsFinished;
        ASSERT_EQ(Navigate(m_server.Url(path)), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return m_server.Saw(path) && m_loadsFinished > before; }, kLoadTimeoutMs));
        ASSERT_TRUE(WaitUntil([&] { return !webkit_web_view_is_loading(View()); }, kLoadTimeoutMs));
        EXPECT_EQ(Eval("location.pathname"), "/links");
        // The script's location tells which document is shown; the view's own URI is a separate
        // property and could still name the refused address, so both are checked.
        EXPECT_STREQ(webkit_web_view_get_uri(View()), m_server.Url("/links").c_str());
    }
    EXPECT_EQ(downloads, 0);
}

// Asking the view for a download directly skips the navigation and response decisions, leaving the
// control's handling of downloads as the only thing that can stop it. WebKit reports a cancelled
// download through the failed signal too.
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

// The print signal is first emitted by hand, which tests the handler alone, and then
// window.print() takes the path a real page would.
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
    // The condition is never true, so this simply lets the main loop run for 300 ms, time enough
    // for a dialog to turn up. A missing dialog gives no event to wait for.
    WaitUntil([] { return false; }, 300);
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) EXPECT_FALSE(GTK_IS_DIALOG(it->data)) << G_OBJECT_TYPE_NAME(it->data);
    // GTK hands over the list but not the windows in it, so only the list is freed.
    g_list_free(windows);
}

TEST_F(BrowserControlTest, TheViewTakesNoDrops) {
    Load("/page");
    // Realized first, so that any drop target set up at that moment would be seen. A null target
    // list means GTK has no data types to match a drag against.
    gtk_widget_realize(GTK_WIDGET(View()));
    EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(View())), nullptr);
}

TEST_F(BrowserControlTest, BlankFramesAreAskedAboutAsFramesAndABlankPageAsThePage) {
    Load("/blank-frame");
    const auto blank = std::find_if(m_host.events.begin(), m_host.events.end(),
                                    [](const HostDialog::Event& e) { return e.url == u"about:blank"; });
    // The event for a blank frame is not required, only checked if it was raised: what matters is
    // that it is never taken for the page's.
    if (blank != m_host.events.end()) {
        EXPECT_FALSE(blank->topLevel) << "asked about as a frame's";
    }

    // The page itself going blank is asked about as the page's; refused, the
    // portal page comes back.
    m_host.cancelForPageIfContains = {u"about:blank"};
    // Forgets the events of the first load, so that the wait below can only be met by the
    // navigation started next.
    m_host.events.clear();
    Eval("location.href = 'about:blank'");
    ASSERT_TRUE(WaitUntil([&] {
        return std::any_of(m_host.events.begin(), m_host.events.end(),
                           [](const HostDialog::Event& e) { return e.url == u"about:blank" && e.topLevel; });
    }, kLoadTimeoutMs));
    ASSERT_TRUE(WaitForPage("/blank-frame"));
    EXPECT_EQ(Eval("location.pathname"), "/blank-frame");
}

// A link's non-ASCII characters are percent-encoded as UTF-8: 영 is %EC%98%81, which must come back
// as one character. %E0%80 stays as it is because E0 opens a three-byte character and 80 cannot be
// its second byte.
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
    // The pointer is declared inside the loop, so a result left from one interface cannot pass for
    // the next.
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
    // The strings would break a script put together by plain pasting: quotes, backslashes, line
    // breaks, the separators U+2028 and U+2029, and a closing script tag. The last gives its
    // length, 10, because the literal would otherwise end at its null character.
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
            // Compared as UTF-16 code numbers, so the check does not depend on the text surviving
            // the way back. "N" gives 78, and U+1F3AC gives its surrogate pair, 55356,57260. An
            // empty string gives an empty list.
            for (char16_t c : calls[i][arg]) expected += (expected.empty() ? "" : ",") + std::to_string(unsigned(c));
            EXPECT_EQ(Eval("codes(" + std::to_string(i) + "," + std::to_string(arg) + ")"), expected);
        }
    }
    // The page is loaded once for the whole loop, so its list of calls grows by one each round and
    // its index matches i. A call made twice would show here.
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
        // A fresh page and script object for each case, so that a call that threw or hung leaves
        // nothing behind for the next.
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
    // IDispatch takes arguments last first: the number 7 at index 1 is the function's first
    // argument, and "N" its second. The index reported for the mismatch counts in this reversed
    // array, hence 1.
    params.rgvarg = {Variant::Str(u"N"), Variant::I4(7)};
    // Starts at a value no argument index can have, so the 1 expected below must have been written
    // by Invoke.
    UINT argErr = UINT(-1);
    EXPECT_EQ(script->Invoke(dispid, 0, DISPATCH_METHOD, params, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    EXPECT_EQ(Eval("calls.length"), "0");
    EXPECT_EQ(InvokeDispatch(m_control.get(), 999, DISPATCH_METHOD, VT_EMPTY, nullptr), DISP_E_MEMBERNOTFOUND);
}

// The host does not replace the failed page here, so this covers WebKit's own error page and the
// recovery from it.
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
    // The lookup succeeds while the control still exists, so the failures below come from its
    // destruction and not from a bad name.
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
    // status is an HTTP status when the server answered with one, and an INET_E code when no
    // answer came. within is longer for /never, whose failure comes only once the load is given up
    // on.
    struct Case {
        const char* what;
        std::string url;
        int32_t status;
        unsigned within;
    };
    // The .invalid top-level domain is reserved and never resolves, so that case does not depend
    // on the network the test runs in.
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
        // Cleared after /page has loaded, because that load completes as well and would break the
        // check that nothing completed.
        m_host.failures.clear();
        m_host.completions.clear();
        ASSERT_EQ(Navigate(c.url), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return !m_host.failures.empty(); }, c.within));
        // Once the program's page is shown, nothing is loading any more.
        ASSERT_TRUE(WaitUntil([&] { return !webkit_web_view_is_loading(View()); }, kLoadTimeoutMs));
        ASSERT_EQ(m_host.failures.size(), 1u);
        const auto& failure = m_host.failures.front();
        EXPECT_TRUE(failure.cancelUnset);
        EXPECT_TRUE(failure.topLevel);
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

// /framed is the telling case: its frame loads a document of its own, which would make the count 2
// if frames were reported.
TEST_F(BrowserControlTest, DocumentCompleteComesOnceForEachLoadedPage) {
    for (const char* path : {"/page", "/framed", "/links"}) {
        SCOPED_TRACE(path);
        m_host.completions.clear();
        Load(path);
        ASSERT_EQ(m_host.completions.size(), 1u) << "for the page, not its frames";
        EXPECT_TRUE(m_host.completions.front().cancelUnset);
        EXPECT_TRUE(m_host.completions.front().topLevel);
        EXPECT_EQ(m_host.completions.front().url, U16(m_server.Url(path)));
    }
    EXPECT_TRUE(m_host.failures.empty());
}

// Three loads end early in turn: a refused address, a refused response and one cut short by the
// next. The failure list is never cleared between them, so the single check at the end covers them
// all.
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
    // The request must have reached the server before the next navigation, or there would be no
    // load under way to cut short.
    ASSERT_TRUE(WaitUntil([&] { return m_server.Saw("/never"); }, kLoadTimeoutMs));
    m_host.completions.clear();
    Load("/page");
    EXPECT_TRUE(m_host.failures.empty());
    ASSERT_EQ(m_host.completions.size(), 1u);
    EXPECT_EQ(m_host.completions.front().url, U16(m_server.Url("/page")));
}

// The counterpart of /never: here the document arrives and only its image hangs. The same time-out
// then stops the load but reports completion, which is why the wait uses the longer limit.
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

// With no page of the program's own to show, the failure is still reported with its status, but
// the body the server sent stays on screen.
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
