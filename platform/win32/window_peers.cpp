// The Win32 window peers: real windows for the CWnds, the window procedure
// that hands the system's messages to them, and the peers of each kind.
#include "platform/win32/window_parts.h"

#include <unordered_map>

namespace nilo::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"NiloVOD.Window";

std::unordered_map<HWND, Peer*>& Peers() {
    static std::unordered_map<HWND, Peer*> peers;
    return peers;
}

// The window's rectangle as the CWnd keeps it: in its parent's client
// coordinates for a child, on the screen otherwise.
nilo::RECT LogicalRect(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    if (::GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)
        ::MapWindowPoints(nullptr, ::GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return nilo::RECT{r.left, r.top, r.right, r.bottom};
}

bool IsSystemCommandOfCore(WPARAM wp) {
    const WPARAM sc = wp & 0xFFF0;
    return sc == SC_CLOSE || sc == SC_MINIMIZE || sc == SC_RESTORE || sc < 0xF000;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        if (auto* peer = static_cast<Peer*>(cs->lpCreateParams)) peer->Attach(hwnd);
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
    Peer* peer = Peer::FromHandle(hwnd);
    if (!peer) return ::DefWindowProcW(hwnd, msg, wp, lp);
    nilo::CWnd& wnd = peer->Window();

    switch (msg) {
    case WM_COMMAND:
        wnd.SendMessage(msg, wp, reinterpret_cast<LPARAM>(OwnedWindowFor(reinterpret_cast<HWND>(lp))));
        return 0;
    case WM_TIMER:
        if (lp) break;  // a timer with its own procedure
        wnd.SendMessage(msg, wp, 0);
        return 0;
    case WM_PAINT:
        wnd.SendMessage(msg, 0, 0);
        ::ValidateRect(hwnd, nullptr);  // a window that draws nothing is painted all the same
        return 0;
    case WM_ERASEBKGND: {
        // A window whose handler erased nothing (the player) keeps what is
        // there. Otherwise the default: captioned dialogs in the dialog
        // colour; the borderless kiosk paints itself black, so it starts black.
        if (!wnd.SendMessage(msg, wp, 0)) return 0;
        RECT r{};
        ::GetClientRect(hwnd, &r);
        const bool captioned = (::GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
        ::FillRect(reinterpret_cast<HDC>(wp), &r,
                   captioned ? ::GetSysColorBrush(COLOR_BTNFACE) : static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        return 1;
    }
    case WM_SETCURSOR:
        if (wnd.SendMessage(msg, reinterpret_cast<WPARAM>(OwnedWindowFor(reinterpret_cast<HWND>(wp))), lp))
            return TRUE;
        break;
    case WM_SYSCOMMAND:
        wnd.SendMessage(msg, wp, lp);
        if (IsSystemCommandOfCore(wp)) return 0;
        break;  // the system's own commands: window menu, move, maximize ...
    case WM_INITMENU:
        peer->SyncSystemMenu();
        break;
    case WM_CLOSE:
        // Never the system's default, which would destroy the window.
        wnd.SendMessage(msg, 0, 0);
        return 0;
    case WM_MOUSEWHEEL:
        // The portable default already hands a child's wheel to its parent;
        // the system's would hand it on a second time.
        return wnd.SendMessage(msg, wp, lp);
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(LoadIconResource(UINT(wnd.SendMessage(msg, 0, 0)), true));
    case WM_DRAWITEM: {
        auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        Peer* item = di ? Peer::FromHandle(di->hwndItem) : nullptr;
        if (!item || di->CtlType != ODT_BUTTON) break;
        DrawBitmapButton(*di, item->Window());
        return TRUE;
    }
    case WM_ACTIVATE:
        // Keep the focus where it was inside the window (the browser's page);
        // otherwise the window itself takes it, so keys reach the loop as
        // key messages rather than as system keys.
        if (LOWORD(wp) != WA_INACTIVE && !HIWORD(wp)) {
            HWND focus = ::GetFocus();
            if (!focus || (focus != hwnd && !::IsChild(hwnd, focus))) ::SetFocus(hwnd);
        }
        return 0;
    case WM_SIZE:
        if (wp == SIZE_MINIMIZED) wnd.SetIconicState(true);
        else if (wp == SIZE_RESTORED || wp == SIZE_MAXIMIZED) wnd.SetIconicState(false);
        peer->Resized();
        return 0;
    case WM_WINDOWPOSCHANGED:
        if (!::IsIconic(hwnd)) wnd.SetPeerRect(LogicalRect(hwnd));
        break;
    case WM_NCDESTROY:
        peer->Detach();
        break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = Instance();
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.lpszClassName = kWindowClass;
    ::RegisterClassExW(&wc);
}

HFONT DialogFont() { return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)); }

// A child of a system class (BUTTON, STATIC) for wnd.
std::unique_ptr<Peer> CreateSystemChild(nilo::CWnd& wnd, const wchar_t* cls, DWORD style) {
    auto peer = std::make_unique<Peer>(wnd);
    nilo::RECT r;
    wnd.GetWindowRect(&r);
    HWND hwnd = ::CreateWindowExW(0, cls, Wide(wnd.GetWindowText()), style | WS_CLIPSIBLINGS, r.left, r.top, r.Width(), r.Height(),
                                  ParentHandle(wnd), reinterpret_cast<HMENU>(UINT_PTR(wnd.GetDlgCtrlID())),
                                  Instance(), nullptr);
    if (!hwnd) return nullptr;
    peer->Attach(hwnd);
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont()), FALSE);
    return peer;
}

std::unique_ptr<Peer> CreateStatic(nilo::CWnd& wnd) {
    const DWORD style = wnd.GetStyle() | WS_CHILD;
    const DWORD type = style & 0x1F;
    const UINT imageId = (type == SS_ICON || type == SS_BITMAP) ? wnd.ImageId() : 0;
    auto peer = CreateSystemChild(wnd, L"STATIC", style);
    if (!peer || !imageId) return peer;
    if (type == SS_ICON)
        ::SendMessageW(peer->Handle(), STM_SETICON, reinterpret_cast<WPARAM>(LoadIconResource(imageId, true)), 0);
    else
        ::SendMessageW(peer->Handle(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(LoadedBitmap(imageId)));
    return peer;
}

std::unique_ptr<Peer> CreateOwnPeer(nilo::CWnd& wnd) {
    auto peer = std::make_unique<Peer>(wnd);
    DWORD style = wnd.GetStyle();
    DWORD exStyle = 0;
    if (wnd.Kind() == nilo::WindowKind::Dialog) {
        // The low word holds dialog-template styles, which mean nothing to a window class.
        if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
        style &= 0xFFFF0000u;
        style |= WS_CLIPCHILDREN;
    }
    exStyle |= wnd.GetExStyle();
    if (!CreateOwnWindow(*peer, style, exStyle)) return nullptr;
    return peer;
}

}  // namespace

// ---- Peer -------------------------------------------------------------------

Peer::~Peer() {
    if (!m_hwnd) return;
    HWND hwnd = m_hwnd;
    StopTimers();
    Detach();  // messages sent while it goes no longer reach the CWnd
    ::DestroyWindow(hwnd);
}

void Peer::Attach(HWND hwnd) {
    m_hwnd = hwnd;
    Peers()[hwnd] = this;
}

void Peer::Detach() {
    if (!m_hwnd) return;
    Peers().erase(m_hwnd);
    m_hwnd = nullptr;
}

Peer* Peer::FromHandle(HWND hwnd) {
    auto it = Peers().find(hwnd);
    return it == Peers().end() ? nullptr : it->second;
}

void Peer::BoundsChanged() {
    if (!m_hwnd) return;
    nilo::RECT r;
    Window().GetWindowRect(&r);
    if (::IsIconic(m_hwnd)) {
        // A minimized window takes the rectangle it will be restored to.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (::GetWindowPlacement(m_hwnd, &placement)) {
            placement.rcNormalPosition = ToNative(r);
            ::SetWindowPlacement(m_hwnd, &placement);
        }
        return;
    }
    ::SetWindowPos(m_hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Peer::VisibilityChanged() {
    if (!m_hwnd) return;
    const nilo::CWnd& wnd = Window();
    int cmd = SW_HIDE;
    if (wnd.IsWindowVisible()) {
        if (wnd.IsIconic()) cmd = SW_MINIMIZE;
        else if (::IsIconic(m_hwnd)) cmd = SW_RESTORE;
        else cmd = (::GetWindowLongW(m_hwnd, GWL_STYLE) & WS_CHILD) ? SW_SHOWNA : SW_SHOW;
    }
    ::ShowWindow(m_hwnd, cmd);
}

void Peer::EnabledChanged() {
    if (m_hwnd) ::EnableWindow(m_hwnd, Window().IsWindowEnabled());
}

void Peer::TextChanged() {
    if (m_hwnd) ::SetWindowTextW(m_hwnd, Wide(Window().GetWindowText()));
}

void Peer::RaisedToTop() {
    if (m_hwnd) ::SetWindowPos(m_hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Peer::IconChanged() {
    if (!m_hwnd) return;
    ::SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LoadIconResource(UINT(Window().GetIcon(1)), true)));
    ::SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIconResource(UINT(Window().GetIcon(0)), false)));
}

void Peer::Invalidate() {
    if (m_hwnd) ::InvalidateRect(m_hwnd, nullptr, TRUE);
}

void Peer::BitmapsChanged() { Invalidate(); }

nilo::RECT Peer::ClientRect() const {
    if (!m_hwnd) return nilo::WindowPeer::ClientRect();
    RECT r{};
    ::GetClientRect(m_hwnd, &r);
    return nilo::RECT{r.left, r.top, r.right, r.bottom};
}

std::unique_ptr<nilo::PaintSurface> Peer::BeginPaint() {
    if (!m_hwnd) return nullptr;
    return PaintOn(m_hwnd);
}

bool Peer::StartTimer(UINT_PTR id, UINT elapse) {
    if (!m_hwnd || !::SetTimer(m_hwnd, id, elapse, nullptr)) return false;
    m_timers.insert(id);
    return true;
}

bool Peer::StopTimer(UINT_PTR id) {
    m_timers.erase(id);
    return m_hwnd && ::KillTimer(m_hwnd, id);
}

void Peer::StopTimers() {
    for (UINT_PTR id : m_timers)
        if (m_hwnd) ::KillTimer(m_hwnd, id);
    m_timers.clear();
}

void Peer::SyncSystemMenu() {
    if (!m_hwnd || !(Window().GetStyle() & WS_SYSMENU)) return;
    nilo::CMenu* menu = Window().GetSystemMenu(FALSE);
    HMENU real = ::GetSystemMenu(m_hwnd, FALSE);
    if (!menu || !real) return;
    const auto& items = menu->Items();
    for (; m_syncedMenuItems < items.size(); ++m_syncedMenuItems) {
        const auto& item = items[m_syncedMenuItems];
        ::AppendMenuW(real, item.flags, item.id, (item.flags & MF_SEPARATOR) ? nullptr : Wide(item.text));
    }
}

// ---- shared helpers ----------------------------------------------------------

HWND CreateOwnWindow(Peer& peer, DWORD style, DWORD exStyle) {
    RegisterClasses();
    const nilo::CWnd& wnd = peer.Window();
    nilo::RECT r;
    wnd.GetWindowRect(&r);
    const bool child = (style & WS_CHILD) != 0;
    HMENU id = child ? reinterpret_cast<HMENU>(UINT_PTR(wnd.GetDlgCtrlID())) : nullptr;
    return ::CreateWindowExW(exStyle, kWindowClass, Wide(wnd.GetWindowText()), style, r.left, r.top, r.Width(),
                             r.Height(), ParentHandle(wnd), id, Instance(), &peer);
}

HWND ParentHandle(const nilo::CWnd& wnd) {
    const nilo::CWnd* parent = wnd.GetParent();
    Peer* peer = parent ? Peer::Of(*parent) : nullptr;
    return peer ? peer->Handle() : nullptr;
}

nilo::CWnd* OwnedWindowFor(HWND hwnd) {
    for (HWND h = hwnd; h; h = ::GetParent(h)) {
        if (Peer* peer = Peer::FromHandle(h)) return &peer->Window();
        // A foreign top-level window is not inside any of ours.
        if (!(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) return nullptr;
    }
    return nullptr;
}

}  // namespace nilo::win32

// ---- the backend ---------------------------------------------------------------

namespace nilo::backend {

std::unique_ptr<WindowPeer> CreateWindowPeer(CWnd& wnd) {
    switch (wnd.Kind()) {
    case WindowKind::Button:
        return win32::CreateSystemChild(wnd, L"BUTTON", wnd.GetStyle() | WS_CHILD);
    case WindowKind::BitmapButton:
        return win32::CreateSystemChild(wnd, L"BUTTON", (wnd.GetStyle() & ~0xFu) | BS_OWNERDRAW | WS_CHILD);
    case WindowKind::Static:
        return win32::CreateStatic(wnd);
    default:
        return win32::CreateOwnPeer(wnd);
    }
}

std::unique_ptr<WindowPeer> CreateControlPeer(CWnd& wnd, const CLSID& clsid) {
    ::GUID native{clsid.Data1, clsid.Data2, clsid.Data3, {}};
    for (int i = 0; i < 8; ++i) native.Data4[i] = clsid.Data4[size_t(i)];
    return win32::CreateControlHost(wnd, native);
}


}  // namespace nilo::backend
