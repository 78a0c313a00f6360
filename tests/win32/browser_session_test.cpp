// The kiosk's own members of the browser control on Windows, for real (under
// Wine): a visitor's session forgotten (WinINet's cookies and cache, the
// clipboard, the control itself with its back/forward list and whatever the
// page left open), the offline page shown in place of a failed one without
// the program hearing of it, and the page-process members an in-process
// control answers.
#include "platform/clock.h"
#include "platform/last_error.h"
#include "browser_hosts.h"

#include <wininet.h>

#include <cstring>
#include <string>
#include <vector>

namespace win32 = nilo::win32;
using namespace nilo::webbrowser;
using namespace wintest;

namespace {

constexpr nilo::DISPID DISPID_GOBACK = 100;

// The cookies WinINet would send to url, as "a=1; b=2"; empty for none.
std::string CookiesFor(const std::u16string& url) {
    wchar_t text[2048] = {};
    DWORD size = ARRAYSIZE(text);
    if (!::InternetGetCookieW(win32::Wide(url), nullptr, text, &size)) return {};
    return Narrow(win32::Utf16(text));
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
    for (const std::string& s : list)
        if (s == item) return true;
    return false;
}

// The events raised to the program that name the blank page.
int BlankPageEvents(const HostWindow& host) {
    int n = 0;
    for (const auto& e : host.events)
        if (e.args.size() > 1 && e.args[1].vt == nilo::VT_BSTR && e.args[1].bstrVal.rfind(u"about:blank", 0) == 0) ++n;
    return n;
}

// A property of a page object by name; an empty variant when it has none.
nilo::Variant Property(nilo::IDispatch* object, const std::u16string& name) {
    nilo::DISPID id = 0;
    nilo::Variant value;
    if (!object || FAILED(object->GetIDsOfNames(name, LOCALE_SYSTEM_DEFAULT, &id))) return value;
    nilo::DISPPARAMS none;
    object->Invoke(id, LOCALE_SYSTEM_DEFAULT, nilo::DISPATCH_PROPERTYGET, none, &value, nullptr, nullptr);
    return value;
}

}  // namespace

// Cookies a page set (by its server or its script, both kept by WinINet) are
// not there for the next visitor, nor sent with the next visitor's request,
// whether the server meant them for the session or for years.
TEST(CookiesOfAVisitorAreGoneForTheNext) {
    HostedBrowser b;
    LoopbackServer server;
    const std::u16string page = server.Url("/cookie-alice");
    b.web.Navigate(page, nullptr, nullptr, nullptr, nullptr);
    REQUIRE(RunUntil([&] { return Has(server.paths, "/cookie-alice"); }));
    const bool fromServer = RunUntil([&] { return CookiesFor(page).find("visitor=alice") != std::string::npos; }, 5000);
    if (!fromServer) std::printf("    the server's Set-Cookie was not kept by the control\n");
    // As document.cookie stores it.
    CHECK(::InternetSetCookieW(win32::Wide(page), L"script", L"bob"));
    const std::string before = CookiesFor(page);
    std::printf("    before: %s\n", before.c_str());
    CHECK(before.find("script=bob") != std::string::npos);
    // Wine stores the response's two cookies one after the other: wait for the second.
    if (fromServer) CHECK(RunUntil([&] { return CookiesFor(page).find("kept=alice") != std::string::npos; }, 5000));

    b.web.ForgetVisitor();
    CHECK_EQ(CookiesFor(page), std::string());
    CHECK_EQ(::GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    b.web.Navigate(server.Url("/next-visitor"), nullptr, nullptr, nullptr, nullptr);
    REQUIRE(RunUntil([&] { return Has(server.paths, "/next-visitor"); }));
    CHECK_EQ(server.cookies.back(), std::string());
}

// The back/forward list, the page and all of it go with the control: the
// next visitor gets a new one, which the program holds through the same
// object as before.
TEST(TheNextVisitorGetsANewControlWithNoPageToGoBackTo) {
    HostedBrowser b;
    LoopbackServer server;
    const auto program = b.web.GetControlDispatch();
    for (const char* path : {"/first", "/second"}) {
        b.web.Navigate(server.Url(path), nullptr, nullptr, nullptr, nullptr);
        REQUIRE(RunUntil([&] { return Has(server.paths, path); }));
        RunUntil([&] { return Raised(b.host, DISPID_NAVIGATEERROR) || Raised(b.host, DISPID_DOCUMENTCOMPLETE); }, 5000);
    }
    const size_t served = server.paths.size();
    const bool wentBack = SUCCEEDED(nilo::InvokeDispatch(program.get(), DISPID_GOBACK, nilo::DISPATCH_METHOD, nilo::VT_EMPTY, nullptr)) &&
                          RunUntil([&] { return server.paths.size() > served; }, 3000);
    if (!wentBack) std::printf("    Wine's control keeps no back/forward list for pages it cannot show\n");

    const ComPtr<win32::IUnknown> old = win32::ControlObjectOf(b.web);
    b.web.ForgetVisitor();
    const ComPtr<win32::IUnknown> fresh = win32::ControlObjectOf(b.web);
    CHECK(fresh && fresh.Get() != old.Get());
    CHECK(b.web.GetControlDispatch() == program);

    b.host.events.clear();
    b.web.Navigate(server.Url("/third"), nullptr, nullptr, nullptr, nullptr);
    REQUIRE(RunUntil([&] { return Has(server.paths, "/third"); }));
    REQUIRE(!b.host.events.empty() && b.host.events.front().dispid == DISPID_BEFORENAVIGATE2);
    CHECK(b.host.events.front().pDisp == program);
    RunUntil([&] { return Raised(b.host, DISPID_NAVIGATEERROR) || Raised(b.host, DISPID_DOCUMENTCOMPLETE); }, 5000);
    const size_t now = server.paths.size();
    nilo::InvokeDispatch(program.get(), DISPID_GOBACK, nilo::DISPATCH_METHOD, nilo::VT_EMPTY, nullptr);
    RunUntil([&] { return server.paths.size() > now; }, 3000);
    CHECK_EQ(server.paths.size(), now);  // nothing of the last visitor to go back to
}

TEST(ForgetVisitorEmptiesTheClipboard) {
    HostedBrowser b;
    const std::wstring copied = L"the last visitor's password";
    REQUIRE(::OpenClipboard(b.host.Handle()));
    ::EmptyClipboard();
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (copied.size() + 1) * sizeof(wchar_t));
    std::memcpy(::GlobalLock(memory), copied.c_str(), (copied.size() + 1) * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    CHECK(::SetClipboardData(CF_UNICODETEXT, memory) != nullptr);
    ::CloseClipboard();
    REQUIRE(::IsClipboardFormatAvailable(CF_UNICODETEXT));

    b.web.ForgetVisitor();
    CHECK(!::IsClipboardFormatAvailable(CF_UNICODETEXT));
    CHECK_EQ(::CountClipboardFormats(), 0);
}

// What the control cached of the visitor's pages is deleted, as WinINet
// would have served it to the next.
TEST(ForgetVisitorDeletesTheCachedPages) {
    HostedBrowser b;
    const std::wstring url = L"http://127.0.0.1:9/visitor/account.html";
    wchar_t file[MAX_PATH] = {};
    REQUIRE(::CreateUrlCacheEntryW(url.c_str(), 0, L"html", file, 0));
    {
        win32::UniqueHandle h(::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        ::WriteFile(h.Get(), "<p>account</p>", 14, &written, nullptr);
    }
    FILETIME none{};
    REQUIRE(::CommitUrlCacheEntryW(url.c_str(), file, none, none, NORMAL_CACHE_ENTRY, nullptr, 0, nullptr, nullptr));
    DWORD size = 0;
    CHECK(!::GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size) && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER);

    b.web.ForgetVisitor();
    size = 0;
    CHECK(!::GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size));
    CHECK_EQ(::GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

namespace {
HostedBrowser* g_forgetting = nullptr;
bool g_boxSeen = false;
std::u16string g_waitingUrl;
// Once the page's box is up, the visitor's session ends and the kiosk opens
// its portal.
void CALLBACK ForgetOnceTheBoxIsUp(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = ::FindWindowW(L"#32770", L"Left by the page");
    if (!box || !::IsWindowVisible(box) || g_boxSeen) return;
    g_boxSeen = true;
    ::KillTimer(nullptr, id);
    g_forgetting->web.ForgetVisitor();
    g_forgetting->web.Navigate(g_waitingUrl, nullptr, nullptr, nullptr, nullptr);
}
}  // namespace

// A box the page left open is closed at the end of the visitor's session;
// the control, still down the stack while the box was up, is replaced once it
// has returned, and the kiosk's navigation waits for the new control.
TEST(ABoxThePageLeftOpenIsClosedWhenTheVisitorsSessionEnds) {
    HostedBrowser b;
    LoopbackServer server;
    const auto show = Ask<win32::IDocHostShowUI>(win32::ClientSiteOf(b.web), win32::kIID_IDocHostShowUI);
    REQUIRE(show);
    const ComPtr<win32::IUnknown> old = win32::ControlObjectOf(b.web);
    g_forgetting = &b;
    g_boxSeen = false;
    g_waitingUrl = server.Url("/portal");
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, ForgetOnceTheBoxIsUp);
    const UINT_PTR limit = ::SetTimer(nullptr, 0, 20000, Expire);  // a box never closed ends the test
    wchar_t text[] = L"Are you still there?", caption[] = L"Left by the page";
    LRESULT result = -1;
    CHECK(show->ShowMessage(b.host.Handle(), text, caption, MB_OK, nullptr, 0, &result) == S_OK);
    ::KillTimer(nullptr, timer);
    ::KillTimer(nullptr, limit);
    CHECK(g_boxSeen);
    CHECK(!::FindWindowW(L"#32770", L"Left by the page"));
    // Still the old control when the box closed: nothing was destroyed under it.
    CHECK(win32::ControlObjectOf(b.web).Get() == old.Get());
    CHECK(server.paths.empty());
    REQUIRE(RunUntil([&] { return Has(server.paths, "/portal"); }));
    CHECK(win32::ControlObjectOf(b.web).Get() != old.Get());
    g_forgetting = nullptr;
}

// The kiosk's members that the Windows control lacks are the backend's: none
// is refused as the control refuses a member it does not have.
TEST(TheKiosksOwnMembersAreAnswered) {
    HostedBrowser b;
    const auto control = b.web.GetControlDispatch();
    REQUIRE(control);
    struct Case {
        const char* name;
        nilo::DISPID dispid;
        nilo::WORD flags;
        std::vector<nilo::Variant> args;  // natural order
        HRESULT expected;
    } cases[] = {
        {"PageMemoryLimit", DISPID_PAGEMEMORYLIMIT, nilo::DISPATCH_PROPERTYPUT, {nilo::Variant::I4(512)}, S_OK},
        {"PageMemoryLimit of text", DISPID_PAGEMEMORYLIMIT, nilo::DISPATCH_PROPERTYPUT, {nilo::Variant::Str(u"512")},
         DISP_E_TYPEMISMATCH},
        {"LoadAlternateHtml without its address", DISPID_LOADALTERNATEHTML, nilo::DISPATCH_METHOD,
         {nilo::Variant::Str(u"<p>x</p>")}, DISP_E_BADPARAMCOUNT},
        {"ForgetVisitor read as a property", DISPID_FORGETVISITOR, nilo::DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
        {"ForgetVisitor", DISPID_FORGETVISITOR, nilo::DISPATCH_METHOD, {}, S_OK},
    };
    for (const Case& c : cases) {
        nilo::DISPPARAMS params;
        params.rgvarg.assign(c.args.rbegin(), c.args.rend());
        const HRESULT hr = control->Invoke(c.dispid, LOCALE_SYSTEM_DEFAULT, c.flags, params, nullptr, nullptr, nullptr);
        if (hr != c.expected) wintest::Fail(__FILE__, __LINE__, std::string(c.name) + ": wrong answer");
    }
}

// A page that stopped answering cannot be told on Windows (it runs on the
// kiosk's own thread), but ending it is honoured: the control goes with its
// page, a new one takes its place, and PageProcessGone tells the program.
TEST(EndPageProcessReplacesTheControlAndTellsTheProgram) {
    HostedBrowser b;
    const ComPtr<win32::IUnknown> old = win32::ControlObjectOf(b.web);
    b.web.EndPageProcess();
    REQUIRE(Raised(b.host, DISPID_PAGEPROCESSGONE));
    const HostWindow::Event& gone = b.host.events.back();
    CHECK(gone.pDisp && gone.pDisp == b.web.GetControlDispatch());
    CHECK(gone.args.size() == 3 && gone.args[2].vt == nilo::VT_I4 && gone.args[2].lVal == PAGE_PROCESS_ENDED);
    CHECK(win32::ControlObjectOf(b.web).Get() != old.Get());
}

// The offline page takes the place of a page that failed: the program hears
// nothing of the blank document it is written into, and the page shows.
TEST(TheOfflinePageIsShownInPlaceOfAFailedPageUnseen) {
    HostedBrowser b;
    const std::u16string html =
        u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>\uC5F0\uACB0 The service cannot be "
        u"reached</p></body></html>";
    b.host.cancelErrors = true;
    b.host.onEvent = [&](const HostWindow::Event& e) {
        if (e.dispid == DISPID_NAVIGATEERROR && e.args.size() > 1) b.web.LoadAlternateHtml(html, e.args[1].bstrVal);
    };
    const std::u16string portal = ClosedPortUrl() + u"/authsvl";
    b.web.Navigate(portal, nullptr, nullptr, nullptr, nullptr);
    REQUIRE(RunUntil([&] { return Raised(b.host, DISPID_NAVIGATEERROR); }));
    b.host.onEvent = nullptr;
    const size_t afterError = b.host.events.size();

    // The body's text, once the page is written.
    std::u16string text;
    RunUntil([&] {
        const auto document = b.web.get_Document();
        const nilo::Variant body = Property(document.get(), u"body");
        text = Property(body.pdispVal.get(), u"innerText").bstrVal;
        return text.find(u"cannot be reached") != std::u16string::npos;
    }, 5000);
    CHECK_EQ(BlankPageEvents(b.host), 0);
    for (size_t i = afterError; i < b.host.events.size(); ++i) {
        const nilo::DISPID d = b.host.events[i].dispid;
        if (d == DISPID_BEFORENAVIGATE2 || d == DISPID_DOCUMENTCOMPLETE || d == DISPID_NAVIGATEERROR)
            wintest::Fail(__FILE__, __LINE__, "the program heard of the offline page: event " + std::to_string(d));
    }
    if (!b.web.get_Document()) {
        wintest::Skip("Wine's browser has no HTML engine here: no document to write the page into");
        return;
    }
    CHECK(text.find(u"\uC5F0\uACB0 The service cannot be reached") != std::u16string::npos);
}
