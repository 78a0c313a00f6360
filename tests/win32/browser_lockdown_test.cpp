// The browser control locked down, asked as the control asks (under Wine):
// the site's interfaces (context menu, accelerators, dialogs, downloads,
// drops), the event sink's answers to new windows, to the page closing the
// window and to file downloads, and the navigation events raised to the
// program with the control's own object as pDisp.
#include "browser_hosts.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace win32 = nilo::win32;
using namespace nilo::webbrowser;
using namespace wintest;

namespace {

using win32::ComPtr;

template <class A, class B>
bool SameObject(const ComPtr<A>& a, const ComPtr<B>& b) {
    ComPtr<win32::IUnknown> ua, ub;
    a.As(win32::kIID_IUnknown, ua);
    b.As(win32::kIID_IUnknown, ub);
    return ua && ua.Get() == ub.Get();
}

// Ctrl and Alt held, as the thread's keyboard state tells them, for the
// length of a scope.
class HeldKeys {
public:
    HeldKeys(bool ctrl, bool alt) {
        ::GetKeyboardState(m_saved);
        BYTE state[256];
        std::memcpy(state, m_saved, sizeof state);
        state[VK_CONTROL] = state[VK_LCONTROL] = ctrl ? 0x80 : 0;
        state[VK_MENU] = state[VK_LMENU] = alt ? 0x80 : 0;
        ::SetKeyboardState(state);
    }
    ~HeldKeys() { ::SetKeyboardState(m_saved); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    BYTE m_saved[256];
};

}  // namespace

TEST(SiteShowsNoContextMenuAndNoHelp) {
    HostedBrowser b;
    REQUIRE(b.web.GetControlDispatch() != nullptr);
    const ComPtr<win32::IOleClientSite> site = win32::ClientSiteOf(b.web);
    REQUIRE(site);
    // The very site the control holds.
    ComPtr<win32::IOleObject> object;
    win32::ControlObjectOf(b.web).As(win32::kIID_IOleObject, object);
    REQUIRE(object);
    ComPtr<win32::IOleClientSite> held;
    object->GetClientSite(held.Put());
    CHECK(SameObject(held, site));

    const auto ui = Ask<win32::IDocHostUIHandler>(site, win32::kIID_IDocHostUIHandler);
    REQUIRE(ui);
    POINT at{20, 20};
    // Default, image, control, table, selected text, link, and one unknown.
    for (DWORD menu : {0u, 1u, 2u, 3u, 4u, 5u, 0x40u})
        if (ui->ShowContextMenu(menu, &at, nullptr, nullptr) != S_OK)
            wintest::Fail(__FILE__, __LINE__, "context menu " + std::to_string(menu) + " left to the control");

    win32::DOCHOSTUIINFO info{sizeof(win32::DOCHOSTUIINFO), 0xFFFFFFFF, 7, nullptr, nullptr};
    CHECK(ui->GetHostInfo(&info) == S_OK);
    CHECK((info.dwFlags & win32::DOCHOSTUIFLAG_NO3DBORDER_) != 0);
    CHECK((info.dwFlags & 0x4000) == 0);  // forms autocomplete stays off
    ComPtr<win32::IDispatch> external;
    CHECK(ui->GetExternal(external.Put()) == S_FALSE && !external);

    const auto show = Ask<win32::IDocHostShowUI>(site, win32::kIID_IDocHostShowUI);
    REQUIRE(show);
    wchar_t file[] = L"iexplore.chm";
    CHECK(show->ShowHelp(b.host.Handle(), file, 0, 0, at, nullptr) == S_OK);
    // The page's own boxes: PageBoxesAreShownAFewInARowAtMost.
}

// The control offers each key to the host before it acts on it: the keys
// that would open a window or a file dialog are taken from it; every other
// goes on to the page. The kiosk's own keys (Enter, Escape, Alt+F4, F9) are
// decided before, in PreTranslateMessage, and are not the site's.
TEST(SiteRefusesTheAcceleratorsThatLeaveTheKiosk) {
    HostedBrowser b;
    const auto ui = Ask<win32::IDocHostUIHandler>(win32::ClientSiteOf(b.web), win32::kIID_IDocHostUIHandler);
    REQUIRE(ui);
    struct Case {
        const char* name;
        UINT message;
        WPARAM key;
        bool ctrl, alt;
        HRESULT expected;
    } cases[] = {
        {"Ctrl+N (new window)", WM_KEYDOWN, 'N', true, false, S_OK},
        {"Ctrl+O (open)", WM_KEYDOWN, 'O', true, false, S_OK},
        {"Ctrl+L (address)", WM_KEYDOWN, 'L', true, false, S_OK},
        {"Ctrl+S (save)", WM_KEYDOWN, 'S', true, false, S_OK},
        {"Ctrl+P (print)", WM_KEYDOWN, 'P', true, false, S_OK},
        {"Ctrl+C", WM_KEYDOWN, 'C', true, false, S_FALSE},
        {"Ctrl+V", WM_KEYDOWN, 'V', true, false, S_FALSE},
        {"Ctrl+A", WM_KEYDOWN, 'A', true, false, S_FALSE},
        {"AltGr+S (Ctrl+Alt), a letter on some layouts", WM_KEYDOWN, 'S', true, true, S_FALSE},
        {"N typed", WM_KEYDOWN, 'N', false, false, S_FALSE},
        {"P typed", WM_KEYDOWN, 'P', false, false, S_FALSE},
        {"Tab", WM_KEYDOWN, VK_TAB, false, false, S_FALSE},
        {"Backspace", WM_KEYDOWN, VK_BACK, false, false, S_FALSE},
        {"F5", WM_KEYDOWN, VK_F5, false, false, S_FALSE},
        {"Down", WM_KEYDOWN, VK_DOWN, false, false, S_FALSE},
        {"Ctrl+P released", WM_KEYUP, 'P', true, false, S_FALSE},
        {"Ctrl+P as a character", WM_CHAR, 0x10, true, false, S_FALSE},
        // The system's input method keeps its keys.
        {"the Hangul key", WM_KEYDOWN, 0x15, false, false, S_FALSE},
        {"the Hanja key", WM_KEYDOWN, 0x19, false, false, S_FALSE},
        {"a key the input method composes with", WM_KEYDOWN, 0xE5, false, false, S_FALSE},
        {"Ctrl with a composing key", WM_KEYDOWN, 0xE5, true, false, S_FALSE},
    };
    for (const Case& c : cases) {
        HeldKeys held(c.ctrl, c.alt);
        MSG msg{};
        msg.hwnd = b.host.Handle();
        msg.message = c.message;
        msg.wParam = c.key;
        const HRESULT hr = ui->TranslateAccelerator(&msg, nullptr, 0);
        if (hr != c.expected) wintest::Fail(__FILE__, __LINE__, std::string(c.name) + ": wrong answer");
    }
    CHECK(ui->TranslateAccelerator(nullptr, nullptr, 0) == S_FALSE);
}

TEST(SiteShowsNoScriptErrorPrintOrFindDialog) {
    HostedBrowser b;
    const auto commands = Ask<win32::IOleCommandTarget>(win32::ClientSiteOf(b.web), win32::kIID_IOleCommandTarget);
    REQUIRE(commands);
    const GUID& group = win32::kCGID_DocHostCommandHandler;

    // A script error: no dialog, and the page's scripts go on.
    win32::VariantHolder goOn;
    CHECK(commands->Exec(&group, win32::OLECMDID_SHOWSCRIPTERROR_, 0, nullptr, &goOn.v) == S_OK);
    CHECK(goOn.v.vt == win32::VT_BOOL && goOn.v.boolVal == win32::VARIANT_TRUE);
    // Print, page setup and find are shown by the host, which shows nothing.
    for (DWORD id : {win32::OLECMDID_SHOWPRINT_, win32::OLECMDID_SHOWPAGESETUP_, win32::OLECMDID_SHOWFIND_,
                     win32::OLECMDID_PRINT_, win32::OLECMDID_PRINTPREVIEW_, win32::OLECMDID_PAGESETUP_,
                     win32::OLECMDID_PRINT2_, win32::OLECMDID_PRINTPREVIEW2_})
        if (commands->Exec(&group, id, 0, nullptr, nullptr) != S_OK)
            wintest::Fail(__FILE__, __LINE__, "command " + std::to_string(id) + " left to the control");
    // Everything else stays the control's.
    CHECK(commands->Exec(&group, 41, 0, nullptr, nullptr) == win32::OLECMDERR_E_NOTSUPPORTED_);  // SHOWMESSAGE
    CHECK(commands->Exec(nullptr, 22, 0, nullptr, nullptr) == win32::OLECMDERR_E_NOTSUPPORTED_);  // REFRESH
    CHECK(commands->Exec(&win32::kIID_IDispatch, win32::OLECMDID_SHOWPRINT_, 0, nullptr, nullptr) ==
          win32::OLECMDERR_E_UNKNOWNGROUP_);

    win32::OLECMD status[] = {{win32::OLECMDID_SHOWPRINT_, 0}, {41, 0xFF}};
    CHECK(commands->QueryStatus(&group, 2, status, nullptr) == S_OK);
    CHECK(status[0].cmdf == (win32::OLECMDF_SUPPORTED_ | win32::OLECMDF_ENABLED_));
    CHECK(status[1].cmdf == 0);
}

TEST(SiteTakesNoDownloadAndNoDrop) {
    HostedBrowser b;
    const ComPtr<win32::IOleClientSite> site = win32::ClientSiteOf(b.web);
    const auto services = Ask<win32::IServiceProvider>(site, win32::kIID_IServiceProvider);
    REQUIRE(services);
    ComPtr<win32::IDownloadManager> downloads;
    CHECK(services->QueryService(win32::kIID_IDownloadManager, win32::kIID_IDownloadManager, downloads.PutVoid()) == S_OK);
    REQUIRE(downloads);
    // Taken over by the host, which stores nothing and asks nothing.
    CHECK(downloads->Download(nullptr, nullptr, 0, 0, nullptr, L"", nullptr, 0) == S_OK);
    ComPtr<win32::IUnknown> other;
    CHECK(services->QueryService(win32::kIID_IOleCommandTarget, win32::kIID_IUnknown, other.PutVoid()) == E_NOINTERFACE);
    CHECK(!other);

    const auto ui = Ask<win32::IDocHostUIHandler>(site, win32::kIID_IDocHostUIHandler);
    REQUIRE(ui);
    ComPtr<win32::IDropTarget> drop;
    CHECK(ui->GetDropTarget(nullptr, drop.Put()) == S_OK);
    REQUIRE(drop);
    POINTL at{10, 10};
    DWORD effect = 1;  // DROPEFFECT_COPY
    CHECK(drop->DragEnter(nullptr, 0, at, &effect) == S_OK && effect == win32::DROPEFFECT_NONE_);
    effect = 7;
    CHECK(drop->DragOver(0, at, &effect) == S_OK && effect == win32::DROPEFFECT_NONE_);
    effect = 1;
    CHECK(drop->Drop(nullptr, 0, at, &effect) == S_OK && effect == win32::DROPEFFECT_NONE_);
}

// window.open and target=_blank: the request is cancelled and the same view
// navigates to the address, through BeforeNavigate2 like any link, so the
// program's interception decides as it does for a link.
TEST(NewWindowOpensInTheSameViewThroughBeforeNavigate2) {
    HostedBrowser b;
    LoopbackServer server;
    const ComPtr<win32::IDispatch> sink = win32::EventSinkOf(b.web);
    REQUIRE(sink);
    const std::u16string opened = server.Url("/opened"), refused = server.Url("/cancel-opened"),
                         page = server.Url("/portal");

    win32::IDispatch* newWindow = nullptr;
    {
        EventCall call;
        call.NewObjectSlot(&newWindow).Cancel().I4(0x6).Text(page).Text(opened);
        CHECK(call.To(sink, DISPID_NEWWINDOW3) == S_OK);
        CHECK(call.Cancelled());
    }
    CHECK(newWindow == nullptr);
    CHECK(RunUntil([&] { return !server.paths.empty(); }));
    CHECK(server.paths == std::vector<std::string>{"/opened"});
    CHECK(!b.host.navigations.empty() && b.host.navigations.back() == opened);

    // One the program cancels in BeforeNavigate2 never reaches the network:
    // the next navigation is the first the server sees.
    {
        EventCall call;
        call.NewObjectSlot(&newWindow).Cancel().I4(0x6).Text(page).Text(refused);
        CHECK(call.To(sink, DISPID_NEWWINDOW3) == S_OK);
        CHECK(call.Cancelled());
    }
    CHECK(RunUntil([&] { return !b.host.navigations.empty() && b.host.navigations.back() == refused; }));
    b.web.Navigate(server.Url("/after"), nullptr, nullptr, nullptr, nullptr);
    CHECK(RunUntil([&] { return server.paths.size() >= 2; }));
    CHECK(server.paths == (std::vector<std::string>{"/opened", "/after"}));
    CHECK(!Raised(b.host, DISPID_NEWWINDOW3));
}

// The other roads out, answered by the backend and never raised to the
// program; input the control would never send is survived.
TEST(SinkRefusesNewWindowsClosingAndDownloads) {
    HostedBrowser b;
    const ComPtr<win32::IDispatch> sink = win32::EventSinkOf(b.web);
    REQUIRE(sink);
    win32::IDispatch* newWindow = nullptr;
    struct Case {
        const char* name;
        win32::DISPID dispid;
        std::function<void(EventCall&)> args;
        bool cancelled;
    } cases[] = {
        {"NewWindow2", DISPID_NEWWINDOW2, [&](EventCall& c) { c.NewObjectSlot(&newWindow).Cancel(); }, true},
        {"NewWindow3 to about:blank", DISPID_NEWWINDOW3,
         [&](EventCall& c) { c.NewObjectSlot(&newWindow).Cancel().I4(0).Text(u"").Text(u"about:blank"); }, true},
        {"NewWindow3 without arguments", DISPID_NEWWINDOW3, [](EventCall&) {}, false},
        {"NewWindow3 with an address that is no text", DISPID_NEWWINDOW3,
         [&](EventCall& c) { c.NewObjectSlot(&newWindow).Cancel().I4(0).I4(1).I4(2); }, true},
        {"WindowClosing of the kiosk's window", DISPID_WINDOWCLOSING, [](EventCall& c) { c.Bool(false).Cancel(); }, true},
        {"WindowClosing of a child window", DISPID_WINDOWCLOSING, [](EventCall& c) { c.Bool(true).Cancel(); }, true},
        {"FileDownload of a file", DISPID_FILEDOWNLOAD, [](EventCall& c) { c.Bool(false).Cancel(); }, true},
        {"FileDownload of a page", DISPID_FILEDOWNLOAD, [](EventCall& c) { c.Bool(true).Cancel(); }, false},
        {"FileDownload without ActiveDocument", DISPID_FILEDOWNLOAD, [](EventCall& c) { c.Cancel(); }, false},
    };
    for (const Case& c : cases) {
        EventCall call;
        c.args(call);
        if (call.To(sink, c.dispid) != S_OK || call.Cancelled() != c.cancelled)
            wintest::Fail(__FILE__, __LINE__, std::string(c.name) + ": wrong answer");
        if (Raised(b.host, c.dispid))
            wintest::Fail(__FILE__, __LINE__, std::string(c.name) + ": raised to the program");
    }
    CHECK(newWindow == nullptr);
    const HRESULT withoutParams =
        sink->Invoke(DISPID_NEWWINDOW3, win32::kIID_NULL, 0, nilo::DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr);
    CHECK(withoutParams == S_OK);
}

// The program tells the top-level page's navigation from a frame's by pDisp:
// the control itself arrives as the very object Control() gives; another
// object is another. NavigateError arrives with the control's arguments in
// COM order, and Cancel goes back to the control.
TEST(NavigationEventsNameTheControlItselfAsPDisp) {
    HostedBrowser b;
    const ComPtr<win32::IDispatch> sink = win32::EventSinkOf(b.web);
    REQUIRE(sink);
    ComPtr<win32::IDispatch> control, frame;
    win32::ControlObjectOf(b.web).As(win32::kIID_IDispatch, control);
    win32::ClientSiteOf(b.web).As(win32::kIID_IDispatch, frame);  // stands in for a frame's object
    REQUIRE(control && frame);

    for (bool top : {true, false}) {
        EventCall call;
        call.Dispatch(top ? control.Get() : frame.Get())
            .TextRef(u"http://127.0.0.1:9/cancel-frame")
            .I4Ref(0)
            .TextRef(u"")
            .EmptyRef()
            .EmptyRef()
            .Cancel();
        CHECK(call.To(sink, DISPID_BEFORENAVIGATE2) == S_OK);
        CHECK(call.Cancelled());  // the program's Cancel reaches the control
        REQUIRE(!b.host.events.empty() && b.host.events.back().dispid == DISPID_BEFORENAVIGATE2);
        const auto& pDisp = b.host.events.back().pDisp;
        CHECK(pDisp != nullptr);
        CHECK((pDisp == b.web.GetControlDispatch()) == top);
    }

    for (bool cancel : {true, false}) {
        b.host.cancelErrors = cancel;
        EventCall call;
        call.Dispatch(control.Get())
            .TextRef(u"http://127.0.0.1:9/down")
            .TextRef(u"frame1")
            .I4Ref(INET_E_RESOURCE_NOT_FOUND)
            .Cancel();
        CHECK(call.To(sink, DISPID_NAVIGATEERROR) == S_OK);
        CHECK_EQ(call.Cancelled(), cancel);
        REQUIRE(!b.host.events.empty());
        const HostWindow::Event& e = b.host.events.back();
        CHECK_EQ(e.dispid, DISPID_NAVIGATEERROR);
        REQUIRE(e.args.size() == 5);
        CHECK(e.pDisp && e.pDisp == b.web.GetControlDispatch());
        CHECK(e.args[1].vt == nilo::VT_BSTR && e.args[1].bstrVal == u"http://127.0.0.1:9/down");
        CHECK(e.args[2].vt == nilo::VT_BSTR && e.args[2].bstrVal == u"frame1");
        CHECK(e.args[3].vt == nilo::VT_I4 && e.args[3].lVal == INET_E_RESOURCE_NOT_FOUND);
        CHECK(e.args[4].vt == (nilo::VT_BYREF | nilo::VT_BOOL));
    }
}

// What Wine's own control raises for an address nobody answers: reported,
// and checked when it comes.
TEST(ControlsOwnNavigationErrorArrives) {
    HostedBrowser b;
    const std::u16string url = ClosedPortUrl() + u"/portal";
    b.web.Navigate(url, nullptr, nullptr, nullptr, nullptr);
    if (!RunUntil([&] { return Raised(b.host, DISPID_NAVIGATEERROR); }, 10000)) {
        std::printf("    Wine's control raised no NavigateError\n");
        return;
    }
    for (const auto& e : b.host.events) {
        if (e.dispid != DISPID_NAVIGATEERROR) continue;
        const std::string address = Narrow(e.args.size() > 1 ? e.args[1].bstrVal : u"");
        const unsigned long status = e.args.size() > 3 ? static_cast<unsigned long>(e.args[3].lVal) : 0ul;
        std::printf("    NavigateError %s, status 0x%08lx\n", address.c_str(), status);
        // pDisp, then URL, TargetFrameName and StatusCode as variants by
        // reference, and Cancel as a Boolean by reference.
        const auto byRef = nilo::VARTYPE(nilo::VT_BYREF | nilo::VT_VARIANT);
        CHECK(e.types == (std::vector<nilo::VARTYPE>{nilo::VT_DISPATCH, byRef, byRef, byRef,
                                                     nilo::VARTYPE(nilo::VT_BYREF | nilo::VT_BOOL)}));
        CHECK(e.pDisp && e.pDisp == b.web.GetControlDispatch());
        CHECK(e.args.size() == 5 && e.args[1].vt == nilo::VT_BSTR && e.args[1].bstrVal == url);
        break;
    }
}

namespace {

// Closes the page's boxes as a visitor would, counting them: every 50 ms,
// each box of this thread with the caption is answered OK.
struct BoxCloser {
    static inline int shown = 0;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        HWND box = ::FindWindowW(L"#32770", L"From the page");
        if (box && ::IsWindowVisible(box) && ::GetWindowLongPtrW(box, GWLP_USERDATA) == 0) {
            ::SetWindowLongPtrW(box, GWLP_USERDATA, 1);  // counted once
            ++shown;
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    }
    BoxCloser() : timer(::SetTimer(nullptr, 0, 50, Tick)) { shown = 0; }
    ~BoxCloser() { ::KillTimer(nullptr, timer); }
    BoxCloser(const BoxCloser&) = delete;
    BoxCloser& operator=(const BoxCloser&) = delete;
    UINT_PTR timer;
};

LRESULT AskThroughTheSite(const ComPtr<win32::IDocHostShowUI>& show, HWND owner, DWORD type, const wchar_t* text) {
    std::wstring message = text, caption = L"From the page";
    LRESULT result = -1;
    if (show->ShowMessage(owner, &message[0], &caption[0], type, nullptr, 0, &result) != S_OK) return -1;
    return result;
}

}  // namespace

// The page's boxes are shown, a few in a row at most; then they return at
// once, so a visitor is never kept clicking OK. A new page starts afresh.
TEST(PageBoxesAreShownAFewInARowAtMost) {
    HostedBrowser b;
    const auto show = Ask<win32::IDocHostShowUI>(win32::ClientSiteOf(b.web), win32::kIID_IDocHostShowUI);
    REQUIRE(show);
    const ComPtr<win32::IDispatch> sink = win32::EventSinkOf(b.web);
    ComPtr<win32::IDispatch> control;
    win32::ControlObjectOf(b.web).As(win32::kIID_IDispatch, control);
    REQUIRE(sink && control);
    BoxCloser closer;
    struct Step {
        DWORD type;
        int shownAfter;  // boxes the visitor has seen after it
        LRESULT answer;
    } steps[] = {
        {MB_OK | MB_ICONEXCLAMATION, 1, IDOK},   {MB_OKCANCEL | MB_ICONQUESTION, 2, IDOK},
        {MB_OK | MB_ICONEXCLAMATION, 3, IDOK},   {MB_OK | MB_ICONEXCLAMATION, 3, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, 3, IDCANCEL},  // a confirm returned at once says no
    };
    for (const Step& s : steps) {
        const LRESULT answer = AskThroughTheSite(show, b.host.Handle(), s.type, L"Hello again");
        if (answer != s.answer || BoxCloser::shown != s.shownAfter)
            wintest::Fail(__FILE__, __LINE__, "box of type " + std::to_string(s.type) + ": answer " +
                                                  std::to_string(answer) + ", " + std::to_string(BoxCloser::shown) + " shown");
    }
    // The next page may show its own again.
    EventCall complete;
    complete.Dispatch(control.Get()).TextRef(u"http://127.0.0.1:9/next");
    CHECK(complete.To(sink, DISPID_DOCUMENTCOMPLETE) == S_OK);
    CHECK_EQ(AskThroughTheSite(show, b.host.Handle(), MB_OK, L"A new page"), LRESULT(IDOK));
    CHECK_EQ(BoxCloser::shown, 4);
}

// The engine's own questions are never put to a visitor: the slow-script
// prompt is answered "stop the script". While the kiosk navigates, a page's
// box (its leave-page prompt above all) is answered "leave" unseen.
TEST(QuestionsNobodyAtAKioskShouldAnswerAreAnsweredUnseen) {
    HostedBrowser b;
    const auto show = Ask<win32::IDocHostShowUI>(win32::ClientSiteOf(b.web), win32::kIID_IDocHostShowUI);
    REQUIRE(show);
    BoxCloser closer;
    CHECK_EQ(AskThroughTheSite(show, b.host.Handle(), MB_YESNO | MB_ICONWARNING,
                               L"Stop running this script?\nA script on this page is causing your web browser to run slowly."),
             LRESULT(IDYES));
    CHECK_EQ(AskThroughTheSite(show, b.host.Handle(), MB_YESNOCANCEL, L"Another question"), LRESULT(IDYES));
    CHECK_EQ(BoxCloser::shown, 0);

    LoopbackServer server;
    b.web.Navigate(server.Url("/portal"), nullptr, nullptr, nullptr, nullptr);
    CHECK_EQ(AskThroughTheSite(show, b.host.Handle(), MB_OKCANCEL | MB_ICONQUESTION,
                               L"Are you sure you want to navigate away from this page?"),
             LRESULT(IDOK));
    CHECK_EQ(AskThroughTheSite(show, b.host.Handle(), MB_OK, L"Goodbye"), LRESULT(IDOK));
    CHECK_EQ(BoxCloser::shown, 0);
}
