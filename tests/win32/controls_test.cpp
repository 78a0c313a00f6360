// The Win32 window system and the two hosted ActiveX controls, for real
// (under Wine): the loop with its timers, posted messages and
// PreTranslateMessage routing, a dialog from its template, the browser's
// BeforeNavigate2 with Cancel, a media player that may have no IDispatch,
// the wheel over the player's control and the windows' backgrounds.
#include "platform/clock.h"
#include "app/AboutDlg.h"
#include "player/wmp_dialog.h"
#include "player/wmp_player.h"
#include "portal/web_browser.h"
#include "res/resource.h"
#include "control_hosts.h"

#include <string>
#include <vector>

using namespace wintest;

TEST(TimersAndPostedMessagesDriveTheLoop) {
    HostWindow host;
    REQUIRE(host.GetSafeHwnd() != nullptr);
    // A message posted from a timer handler must wake the loop by itself.
    host.onMessage = [&](nilo::UINT message, nilo::WPARAM id) {
        if (message == WM_TIMER && id == 7) {
            host.KillTimer(7);
            host.PostMessage(WM_APP + 5, 42);
        }
    };
    CHECK_EQ(host.SetTimer(7, 10, nullptr), nilo::UINT_PTR(7));
    CHECK(RunUntil([&] { return !host.posted.empty(); }));
    CHECK(host.timers.size() == 1 && host.timers[0] == 7);
    CHECK(host.posted.size() == 1 && host.posted[0] == 42);
    CHECK(!host.KillTimer(7));  // already stopped
}

TEST(PortableQuitMessageEndsTheLoop) {
    nilo::ResetMessageQueue();
    HostWindow host;
    host.PostMessage(WM_QUIT);
    CHECK(RunUntil([] { return nilo::QuitRequested(); }));
    nilo::ResetMessageQueue();
}

bool g_enterPosted = false;
void CALLBACK PressEnterInAboutBox(HWND, UINT, UINT_PTR, DWORD) {
    HWND about = ::FindWindowW(nullptr, L"About MORAVEL_PLAYER");
    if (about && !g_enterPosted) g_enterPosted = ::PostMessageW(about, WM_KEYDOWN, VK_RETURN, 0);
}

TEST(DialogFromTemplateEndsWithItsDefaultButton) {
    // Enter in the About box is its OK command, through the dialog manager's
    // pre-translation; the key is posted to the box's real window.
    g_enterPosted = false;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, PressEnterInAboutBox);
    nilo::CAboutDlg about;
    const intptr_t result = about.DoModal();
    ::KillTimer(nullptr, timer);
    CHECK(g_enterPosted);
    CHECK_EQ(result, intptr_t(IDOK));
}

// Notifications from real child windows reach the parent's message map with
// our CWnd in place of the window handle; the bitmap button draws its
// picture; the program's system-menu items reach the real menu.
TEST(ChildWindowsAndSystemMenuSpeakThroughTheMessageMap) {
    HostWindow host;
    nilo::CBitmapButton button;
    REQUIRE(button.CreateWindowOfKind(nilo::WindowKind::BitmapButton, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                                      nilo::RECT{20, 20, 60, 60}, &host, 1, u"x"));
    REQUIRE(button.LoadBitmaps(IDB_CLOSE, IDB_CLOSE_SEL, IDB_CLOSE, IDB_CLOSE));
    button.SizeToContent();
    HWND hwnd = nilo::win32::Peer::Of(button)->Handle();
    RECT r{};
    ::GetClientRect(hwnd, &r);
    CHECK(r.right == 16 && r.bottom == 16);

    ::SendMessageW(hwnd, BM_CLICK, 0, 0);
    ::SendMessageW(host.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    REQUIRE(host.notes.size() >= 2);
    CHECK(host.notes[0].message == WM_COMMAND && host.notes[0].wParam == MAKEWPARAM(1, BN_CLICKED) &&
          host.notes[0].lParam == reinterpret_cast<nilo::LPARAM>(&button));
    CHECK(host.notes.back().message == WM_SETCURSOR && host.notes.back().wParam == reinterpret_cast<nilo::WPARAM>(&button));

    // The button shows its normal picture: compare a pixel with the bitmap's.
    ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HBITMAP bmp = ::LoadBitmapW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_CLOSE));
    REQUIRE(bmp != nullptr);
    HDC screen = ::GetDC(hwnd);
    HDC mem = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    int same = 0;
    for (int i = 0; i < 16; ++i) same += ::GetPixel(screen, i, i) == ::GetPixel(mem, i, i);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    ::DeleteObject(bmp);
    ::ReleaseDC(hwnd, screen);
    CHECK_EQ(same, 16);

    HostWindow framed;
    framed.DestroyWindow();
    REQUIRE(framed.CreateWindowOfKind(nilo::WindowKind::Dialog, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                      nilo::RECT{0, 0, 200, 100}, nullptr, 0, u"framed"));
    nilo::CMenu* menu = framed.GetSystemMenu(FALSE);
    REQUIRE(menu != nullptr);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, u"&About MORAVEL_PLAYER...");
    HMENU real = ::GetSystemMenu(framed.Handle(), FALSE);
    ::SendMessageW(framed.Handle(), WM_INITMENU, reinterpret_cast<WPARAM>(real), 0);
    const int count = ::GetMenuItemCount(real);
    wchar_t text[64] = {};
    ::GetMenuStringW(real, IDM_ABOUTBOX, text, 64, MF_BYCOMMAND);
    CHECK(count >= 2 && ::GetMenuItemID(real, count - 1) == IDM_ABOUTBOX);
    CHECK(std::wstring(text) == L"&About MORAVEL_PLAYER...");
    ::SendMessageW(framed.Handle(), WM_INITMENU, reinterpret_cast<WPARAM>(real), 0);
    CHECK_EQ(::GetMenuItemCount(real), count);  // added once
    ::SendMessageW(framed.Handle(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    CHECK(!framed.notes.empty() && framed.notes.back().message == WM_SYSCOMMAND && framed.notes.back().wParam == IDM_ABOUTBOX);
}

TEST(BrowserRaisesBeforeNavigate2AndHonoursCancel) {
    HostWindow host;
    nilo::CWeb_browser web;
    REQUIRE(web.Create(u"", WS_CHILD | WS_VISIBLE, nilo::RECT{0, 0, 640, 480}, &host, 1001));
    REQUIRE(web.GetControlDispatch() != nullptr);
    web.MoveWindow(0, 0, 600, 400);
    RECT client{};
    ::GetClientRect(nilo::win32::Peer::Of(web)->Handle(), &client);
    CHECK(client.right == 600 && client.bottom == 400);

    LoopbackServer server;
    const std::u16string cancelled = server.Url("/cancel-me"), allowed = server.Url("/allowed");
    web.Navigate(cancelled, nullptr, nullptr, nullptr, nullptr);
    CHECK(RunUntil([&] { return !host.navigations.empty(); }));
    web.Navigate(allowed, nullptr, nullptr, nullptr, nullptr);
    CHECK(RunUntil([&] { return !server.paths.empty(); }));

    CHECK(host.navigations.size() >= 2 && host.navigations[0] == cancelled && host.navigations[1] == allowed);
    CHECK(host.eventControls.size() >= 1 && host.eventControls[0] == 1001);
    // The top-level page's navigations name the control itself, as the very
    // object the program holds for it.
    for (const auto& event : host.events)
        if (event.dispid == nilo::webbrowser::DISPID_BEFORENAVIGATE2)
            CHECK(event.pDisp && event.pDisp == web.GetControlDispatch());
    // Navigations run in order: had the first not been cancelled, it would
    // have reached the server first.
    CHECK(server.paths.size() == 1 && server.paths[0] == "/allowed");

    // Keys for the browser's own windows are pre-translated by the window
    // that hosts it and its parents.
    HWND inner = nullptr;
    ::EnumChildWindows(nilo::win32::Peer::Of(web)->Handle(), FindForeignChild, reinterpret_cast<LPARAM>(&inner));
    if (inner) {
        ::PostMessageW(inner, WM_KEYDOWN, VK_F9, 0);
        CHECK(RunUntil([&] { return !host.keys.empty(); }));
        CHECK(host.keys.size() == 1 && host.keys[0].hwnd == &web && host.keys[0].wParam == VK_F9);
    } else {
        std::printf("    the browser made no window of its own\n");
    }
}

TEST(MediaPlayerWithoutDispatchIsSurvived) {
    HostWindow host;
    nilo::CWMPPlayer4 player;
    const BOOL created = player.Create(u"", 0xEFFFFFFF, nilo::RECT{0, 0, 320, 240}, &host, 100001);
    std::printf("    media player %s, %s\n", created ? "created" : "not created",
                player.GetControlDispatch() ? "with IDispatch" : "without IDispatch");
    if (created) {
        CHECK(player.IsWindowVisible());
        CHECK((player.GetStyle() & WS_CHILD) != 0);
    }
    // Every operation of the player window, whatever the control answers.
    player.put_uiMode(u"full");
    player.put_enableContextMenu(FALSE);
    player.put_stretchToFit(TRUE);
    player.put_URL(u"http://127.0.0.1:9/clip.wmv");
    if (!player.GetControlDispatch()) {
        CHECK_EQ(player.get_playState(), int32_t(0));
        CHECK(!player.get_fullScreen());
    }
    nilo::CWMPControls(player.get_controls()).pause();
    nilo::CWMPSettings(player.get_settings()).put_volume(55);
    nilo::CWMPMedia(player.get_currentMedia()).get_duration();
    player.close();
    player.DestroyWindow();
    CHECK(player.GetSafeHwnd() == nullptr);
}

namespace {

// The player window, counting what reaches its message map.
class CountingPlayer : public nilo::CWMPDialog {
public:
    CountingPlayer() : CWMPDialog(nullptr, u"", u"Counting player") {}
    nilo::LRESULT WindowProc(nilo::UINT message, nilo::WPARAM wParam, nilo::LPARAM lParam) override {
        if (message == WM_MOUSEWHEEL) ++wheels;
        return CWMPDialog::WindowProc(message, wParam, lParam);
    }
    int wheels = 0;
};

// A small bitmap in a memory device context, painted one colour.
class MemorySurface {
public:
    explicit MemorySurface(COLORREF colour) {
        HDC screen = ::GetDC(nullptr);
        m_dc = ::CreateCompatibleDC(screen);
        m_bitmap = ::CreateCompatibleBitmap(screen, 32, 32);
        ::ReleaseDC(nullptr, screen);
        m_old = ::SelectObject(m_dc, m_bitmap);
        RECT all{0, 0, 32, 32};
        HBRUSH brush = ::CreateSolidBrush(colour);
        ::FillRect(m_dc, &all, brush);
        ::DeleteObject(brush);
    }
    ~MemorySurface() {
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    MemorySurface(const MemorySurface&) = delete;
    MemorySurface& operator=(const MemorySurface&) = delete;
    HDC Dc() const { return m_dc; }
    COLORREF Pixel() const { return ::GetPixel(m_dc, 5, 5); }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

}  // namespace

// The wheel turned over the player's control arrives at the control's host
// window; the player's OnMouseWheel gets it once per notch, whatever its size.
TEST(WheelThroughTheControlsHostReachesThePlayerOncePerNotch) {
    CountingPlayer player;
    REQUIRE(player.Create(nilo::CWMPDialog::IDD, nullptr));
    REQUIRE(player.m_pPlayer && player.m_pPlayer->GetSafeHwnd());
    HWND host = nilo::win32::Peer::Of(*player.m_pPlayer)->Handle();
    const short deltas[] = {120, -120, 240, 0};
    for (short delta : deltas) {
        const int before = player.wheels;
        ::SendMessageW(host, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(delta)), MAKELPARAM(200, 200));
        if (player.wheels - before != 1)
            wintest::Fail(__FILE__, __LINE__, "a notch of " + std::to_string(delta) + " reached the player " +
                                                  std::to_string(player.wheels - before) + " times");
    }
    // Posted, as the system queues it: through the loop and PreTranslateMessage.
    const int before = player.wheels;
    ::PostMessageW(host, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(200, 200));
    CHECK(RunUntil([&] { return player.wheels > before; }));
    CHECK_EQ(player.wheels - before, 1);
}

// The background: the player erases nothing (its OnEraseBkgnd returns FALSE);
// a captioned window that leaves erasing to the default gets the dialog colour
// and a borderless one black.
TEST(EraseFollowsTheWindowsOwnHandler) {
    const COLORREF magenta = RGB(255, 0, 255);
    CountingPlayer player;
    REQUIRE(player.Create(nilo::CWMPDialog::IDD, nullptr));
    HostWindow borderless;
    HostWindow captioned;
    captioned.DestroyWindow();
    REQUIRE(captioned.CreateWindowOfKind(nilo::WindowKind::Dialog, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                         nilo::RECT{0, 0, 200, 100}, nullptr, 0, u"captioned"));
    struct Case {
        const char* name;
        HWND hwnd;
        LRESULT result;
        COLORREF colour;
    } cases[] = {
        {"player", nilo::win32::Peer::Of(player)->Handle(), 0, magenta},
        {"captioned", captioned.Handle(), 1, ::GetSysColor(COLOR_BTNFACE)},
        {"borderless", borderless.Handle(), 1, RGB(0, 0, 0)},
    };
    for (const Case& c : cases) {
        MemorySurface surface(magenta);
        const LRESULT result = ::SendMessageW(c.hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(surface.Dc()), 0);
        if (result != c.result || surface.Pixel() != c.colour)
            wintest::Fail(__FILE__, __LINE__, std::string(c.name) + ": erase gave " + std::to_string(result) +
                                                  " and colour " + std::to_string(surface.Pixel()));
    }
}

// The visitor's idle time is measured from the system's last input: a key
// anywhere moves it.
TEST(LastInputMovesWithASyntheticKey) {
    HostWindow host;
    RunUntil([] { return false; }, 100);
    nilo::LASTINPUTINFO before;
    REQUIRE(nilo::GetLastInputInfo(&before));
    ::Sleep(50);
    INPUT keys[2] = {};
    for (INPUT& k : keys) k.type = INPUT_KEYBOARD, k.ki.wVk = VK_SHIFT;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    CHECK_EQ(::SendInput(2, keys, sizeof(INPUT)), UINT(2));
    nilo::LASTINPUTINFO after;
    RunUntil([&] { return nilo::GetLastInputInfo(&after) && after.dwTime != before.dwTime; }, 3000);
    REQUIRE(nilo::GetLastInputInfo(&after));
    if (after.dwTime == before.dwTime) {
        wintest::Skip("Wine does not count a key sent by SendInput as input here");
        return;
    }
    CHECK(DWORD(after.dwTime - before.dwTime) >= 50);
    CHECK(DWORD(::GetTickCount() - after.dwTime) < 60000);
}
