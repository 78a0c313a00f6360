// The Win32 backend's loop and services: the portable queue's wake-up
// window, the message loop with PreTranslateMessage before dispatch, window
// timers, message boxes, the cursor, the last input, screen metrics and the
// start-up services.
#include "platform/clock.h"
#include "platform/win32/window_parts.h"
#include "platform/resources.h"

#include <commctrl.h>
#include <winsock2.h>

namespace nilo::win32 {

namespace {

constexpr wchar_t kWakeClass[] = L"NiloVOD.Wake";
constexpr UINT WM_NILO_WAKE = WM_APP + 0x4E;

// The posted-message queue of the portable layer is looked at whenever this
// message-only window gets its wake-up: in our loop and in any other (a
// message box's, a menu's).
LRESULT CALLBACK WakeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NILO_WAKE) {
        if (nilo::PumpMessage()) ::PostMessageW(hwnd, WM_NILO_WAKE, 0, 0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

HWND WakeWindow() {
    static HWND wake = nullptr;
    if (!wake) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WakeProc;
        wc.hInstance = Instance();
        wc.lpszClassName = kWakeClass;
        ::RegisterClassExW(&wc);
        wake = ::CreateWindowExW(0, kWakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance(), nullptr);
    }
    return wake;
}

bool g_socketsStarted = false;

}  // namespace

void ShutDown() {
    StopOle();
    if (g_socketsStarted) ::WSACleanup();
    g_socketsStarted = false;
}

}  // namespace nilo::win32

namespace nilo::backend {

// Messages posted through the portable queue come first; then the thread's
// real messages, each offered to PreTranslateMessage of the window it is
// for and its parents before it is translated and dispatched.
void RunLoop(const std::function<bool()>& ended) {
    ::HWND wake = win32::WakeWindow();
    for (;;) {
        while (!ended() && PumpMessage()) {
        }
        if (ended()) return;
        ::MSG m{};
        const BOOL got = ::GetMessageW(&m, nullptr, 0, 0);
        if (got == -1) return;
        if (got == 0) {
            // A real quit message ends this loop and every loop around it.
            ::PostQuitMessage(int(m.wParam));
            return;
        }
        if (m.hwnd == wake && m.message == win32::WM_NILO_WAKE) continue;
        if (CWnd* target = win32::OwnedWindowFor(m.hwnd)) {
            MSG msg{target, m.message, m.wParam, m.lParam};
            bool consumed = PreTranslate(msg);
            // Keys the program let pass go to a hosted control's own keyboard
            // handling, as a control container gives them.
            win32::Peer* peer = consumed ? nullptr : win32::Peer::Of(*target);
            if (peer && m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST && m.hwnd != peer->Handle())
                consumed = peer->TranslateAccelerator(&m);
            if (consumed) continue;
        }
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

void WakeLoop() {
    if (::HWND wake = win32::WakeWindow()) ::PostMessageW(wake, win32::WM_NILO_WAKE, 0, 0);
}

bool SetTimer(CWnd& wnd, UINT_PTR id, UINT elapse) {
    win32::Peer* peer = win32::Peer::Of(wnd);
    return peer && peer->StartTimer(id, elapse);
}

bool KillTimer(CWnd& wnd, UINT_PTR id) {
    win32::Peer* peer = win32::Peer::Of(wnd);
    return peer && peer->StopTimer(id);
}

void KillTimers(CWnd& wnd) {
    if (win32::Peer* peer = win32::Peer::Of(wnd)) peer->StopTimers();
}

int MessageBox(const std::u16string& text, UINT type) {
    // As the class library's application message box: an exclamation mark
    // unless the caller chose an icon, and the application's name as caption.
    if (!(type & MB_ICONMASK)) type |= MB_ICONEXCLAMATION;
    return ::MessageBoxW(::GetActiveWindow(), win32::Wide(text), win32::Wide(LoadResourceString(IDS_APP_TITLE)), type);
}

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

DWORD LastInputTick() {
    ::LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    return ::GetLastInputInfo(&info) ? DWORD(info.dwTime) : DWORD(::GetTickCount());
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = 32512;  // IDC_ARROW
    ::SetCursor(cursor ? ::LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor)) : nullptr);
    const HCURSOR previous = current;
    current = cursor;
    return previous;
}

// The Windows Media Player control fetches its films itself.
void FetchVideoAhead(const std::u16string&) {}

BOOL InitCommonControls(DWORD size, DWORD classes) {
    ::INITCOMMONCONTROLSEX icc{};
    icc.dwSize = size;
    icc.dwICC = classes;
    return ::InitCommonControlsEx(&icc) ? 1 : 0;
}

BOOL SocketInit() {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    win32::g_socketsStarted = true;
    return 1;
}

BOOL OleInit() { return win32::StartOle() ? 1 : 0; }

}  // namespace nilo::backend
