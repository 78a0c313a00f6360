// CWnd: logical window state kept here, shown by the backend's peer.
#include "platform/backend.h"

#include <algorithm>
#include <unordered_set>

namespace nilo {

namespace {
// Windows that exist as objects; a posted message for one that is gone is dropped.
std::unordered_set<const CWnd*>& LiveWindows() {
    // A function-local static, because CWnd objects of static lifetime, such as wndTop, register
    // themselves during start-up. The set is built on first use, inside the first such
    // constructor, and is therefore destroyed after those objects, whose destructors still erase
    // themselves from it.
    static std::unordered_set<const CWnd*> live;
    return live;
}
}  // namespace

// Compares the address without following it, so it may be asked about a pointer whose object is
// gone. It tells whether an object exists there, not whether that object has a window.
bool IsLiveWindow(const CWnd* wnd) { return LiveWindows().count(wnd) != 0; }

const CWnd CWnd::wndTop;

// Assumes a window without a frame: a rectangle of {10, 20, 110, 70} gives {0, 0, 100, 50}.
RECT WindowPeer::ClientRect() const {
    RECT r;
    m_wnd->GetWindowRect(&r);
    return RECT{0, 0, r.Width(), r.Height()};
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const std::u16string& text) {
    m_items.push_back(Item{flags, id, (flags & MF_SEPARATOR) ? std::u16string() : text});
    return TRUE;
}

CWnd::CWnd() { LiveWindows().insert(this); }

CWnd::~CWnd() {
    DestroyWindow();
    // Children are not owned through this list. Clearing their parent pointer keeps their own
    // destructors from reaching into a freed list.
    for (CWnd* child : m_children) child->m_parent = nullptr;
    DetachFromParent();
    LiveWindows().erase(this);
}

// Keeps both sides of the link in step: a window with a parent stands in that parent's child list,
// which ZOrderIndex relies on.
void CWnd::DetachFromParent() {
    if (!m_parent) return;
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_parent = nullptr;
}

void CWnd::AttachPeer(std::unique_ptr<WindowPeer> peer, WindowKind kind, DWORD style,
                      const RECT& rect, CWnd* parent, UINT id, const std::u16string& text) {
    m_peer = std::move(peer);
    m_kind = kind;
    m_style = style;
    m_rect = rect;
    m_id = id;
    m_text = text;
    m_visible = (style & WS_VISIBLE) != 0;
    // A window created again under the same parent keeps its place among the siblings, since
    // DestroyWindow leaves the link standing.
    if (parent != m_parent) {
        DetachFromParent();
        m_parent = parent;
        // A new window goes to the bottom of its siblings' Z order.
        if (parent) parent->m_children.push_back(this);
    }
}

BOOL CWnd::CreateWindowOfKind(WindowKind kind, DWORD style, const RECT& rect, CWnd* parent,
                              UINT id, const std::u16string& text, DWORD exStyle, UINT imageId) {
    if (m_peer) return FALSE;
    // State first, so the backend creates the peer from it.
    AttachPeer(nullptr, kind, style, rect, parent, id, text);
    // AttachPeer does not carry these two, and the backend is handed this object to create the
    // peer from, so they must be set before the call.
    m_exStyle = exStyle;
    m_imageId = imageId;
    m_peer = backend::CreateWindowPeer(*this);
    if (!m_peer) {
        // AttachPeer has already linked the window to its parent, so a failed creation must undo
        // that.
        DetachFromParent();
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::CreateControl(const CLSID& clsid, const std::u16string& windowName, DWORD style,
                         const RECT& rect, CWnd* parent, UINT id) {
    if (m_peer) return FALSE;
    // A control is hosted hidden unless asked for WS_VISIBLE; the host keeps
    // of the other bits only those that mean something to a child.
    DWORD kept = WS_CHILD | (style & (WS_VISIBLE | WS_GROUP | WS_TABSTOP));
    AttachPeer(nullptr, WindowKind::Control, kept, rect, parent, id, windowName);
    m_peer = backend::CreateControlPeer(*this, clsid);
    if (!m_peer) {
        DetachFromParent();
        // AttachPeer took the visible flag from the style, but no window came of it.
        m_visible = false;
        return FALSE;
    }
    return TRUE;
}

// Moves a live window from one object to another, leaving the source with no peer, parent or
// children, so that destroying the source does not touch the window. The target should have no
// window or parent of its own, because its links are overwritten without being detached.
void CWnd::TakeOverWindow(CWnd& from) {
    CWnd* parent = from.m_parent;
    auto peer = std::move(from.m_peer);
    // The peer refers to its CWnd and must be pointed at the new object before the old one goes
    // away.
    if (peer) peer->Rebind(*this);
    // Keep the sibling position the template gave.
    if (parent) {
        auto& siblings = parent->m_children;
        auto it = std::find(siblings.begin(), siblings.end(), &from);
        if (it != siblings.end()) *it = this;
        from.m_parent = nullptr;
    }
    m_parent = parent;
    m_peer = std::move(peer);
    m_kind = from.m_kind;
    m_style = from.m_style;
    m_exStyle = from.m_exStyle;
    m_imageId = from.m_imageId;
    m_rect = from.m_rect;
    m_id = from.m_id;
    m_text = from.m_text;
    m_visible = from.m_visible;
    m_children = std::move(from.m_children);
    // The children still name the old object as their parent.
    for (CWnd* child : m_children) child->m_parent = this;
}

std::shared_ptr<IDispatch> CWnd::GetControlDispatch() const {
    return m_peer ? m_peer->Control() : nullptr;
}

void CWnd::InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, void* pvRet,
                        std::initializer_list<Variant> args) {
    // The local shared_ptr keeps the control alive through the call, even if the call leads to
    // this window being destroyed. A failure is not reported: *pvRet then keeps the value the
    // caller gave it.
    auto disp = GetControlDispatch();
    if (!disp) return;
    InvokeDispatch(disp.get(), dispid, flags, vtRet, pvRet, args);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    m_rect = RECT{x, y, x + width, y + height};
    if (m_peer) {
        m_peer->BoundsChanged();
        if (repaint) m_peer->Invalidate();
    }
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // Moving keeps the size and sizing keeps the corner. From {10, 20, 110, 70}, a move to (30,
    // 40) gives {30, 40, 130, 90}; a size of 50 by 25 then gives {30, 40, 80, 65}.
    if (!(flags & SWP_NOMOVE)) m_rect = RECT{x, y, x + m_rect.Width(), y + m_rect.Height()};
    if (!(flags & SWP_NOSIZE)) m_rect.right = m_rect.left + cx, m_rect.bottom = m_rect.top + cy;
    // wndTop is recognised by its address; any other insertAfter leaves the order alone. The front
    // of the list is the top, so raising C in A, B, C gives C, A, B and ZOrderIndex 0 for C.
    if (!(flags & SWP_NOZORDER) && insertAfter == &wndTop && m_parent) {
        auto& siblings = m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        siblings.insert(siblings.begin(), this);
        if (m_peer) m_peer->RaisedToTop();
    }
    if (m_peer) m_peer->BoundsChanged();
    if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOW);
    return m_peer != nullptr;
}

int CWnd::ZOrderIndex() const {
    if (!m_parent) return 0;
    const auto& siblings = m_parent->m_children;
    return int(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void CWnd::GetWindowRect(RECT* rect) const { *rect = m_rect; }

void CWnd::GetClientRect(RECT* rect) const {
    *rect = m_peer ? m_peer->ClientRect() : RECT{0, 0, m_rect.Width(), m_rect.Height()};
}

BOOL CWnd::ShowWindow(int cmdShow) {
    // The return value is the earlier visibility, not success.
    BOOL wasVisible = m_visible ? TRUE : FALSE;
    switch (cmdShow) {
    case SW_HIDE: m_visible = false; break;
    case SW_MINIMIZE: m_visible = true; m_iconic = true; break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: m_visible = true; m_iconic = false; break;
    // SW_SHOW lands here and leaves m_iconic alone, so showing a minimised window does not restore
    // it.
    default: m_visible = true; break;
    }
    if (m_peer) m_peer->VisibilityChanged();
    return wasVisible;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    // Returns TRUE if the window was disabled before. Only this window's flag changes; message
    // delivery looks at the parents' flags itself when it decides whether a child takes input.
    BOOL wasDisabled = m_enabled ? FALSE : TRUE;
    m_enabled = enable != FALSE;
    if (m_peer) m_peer->EnabledChanged();
    return wasDisabled;
}

void CWnd::SetWindowText(const std::u16string& text) {
    m_text = text;
    if (m_peer) m_peer->TextChanged();
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    HICON& slot = big ? m_bigIcon : m_smallIcon;
    HICON old = slot;
    slot = icon;
    if (m_peer) m_peer->IconChanged();
    return old;
}

void CWnd::Invalidate() {
    if (m_peer) m_peer->Invalidate();
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
    if (!m_peer || !(m_style & WS_SYSMENU)) return nullptr;
    // The window owns the menu. A pointer from an earlier call dies when revert asks for a fresh
    // menu or when the window is destroyed.
    if (revert || !m_systemMenu) m_systemMenu = std::make_unique<CMenu>();
    return m_systemMenu.get();
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void*) {
    if (!m_peer) return 0;
    return backend::SetTimer(*this, id, elapse) ? id : 0;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    if (!m_peer) return FALSE;
    return backend::KillTimer(*this, id) ? TRUE : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers may send further messages to the same window, so the outer message is put back
    // afterwards for Default to use.
    MSG saved = m_currentMsg;
    m_currentMsg = MSG{this, message, wParam, lParam};
    LRESULT result = WindowProc(message, wParam, lParam);
    // A handler may delete this object; its members must not be written then.
    if (IsLiveWindow(this)) m_currentMsg = saved;
    return result;
}

LRESULT CWnd::Default() {
    // Goes straight to DefWindowProc with the message as it was sent; going through WindowProc
    // would enter the calling handler again.
    return DefWindowProc(m_currentMsg.message, m_currentMsg.wParam, m_currentMsg.lParam);
}

BOOL CWnd::DestroyWindow() {
    // Only the window ends here. The object keeps its text, style, rectangle and parent, and can
    // be created again; a second call, such as the one from the destructor, does nothing.
    if (!m_peer) return FALSE;
    // Children and owned pop-ups go first, as Windows destroys them.
    std::vector<CWnd*> children = m_children;
    // The loop walks a copy, so changes to m_children while a child is destroyed cannot upset it.
    for (CWnd* child : children) child->DestroyWindow();
    // KillTimer refuses a window without a peer, so the timers are stopped while there still is
    // one.
    backend::KillTimers(*this);
    m_peer.reset();
    m_visible = false;
    m_systemMenu.reset();
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::SetProp(const std::u16string& name, uintptr_t data) {
    // Replacing the value in place keeps each name in the list once.
    for (auto& [key, value] : m_props)
        if (key == name) {
            value = data;
            return TRUE;
        }
    m_props.emplace_back(name, data);
    return TRUE;
}

uintptr_t CWnd::GetProp(const std::u16string& name) const {
    for (const auto& [key, value] : m_props)
        if (key == name) return value;
    // Zero stands for a missing name as well, so a stored 0 cannot be told from no property.
    return 0;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::OnControlEvent(UINT, DISPID, DISPPARAMS&) { return FALSE; }

BOOL CWnd::OnBrowserEvent(UINT, BrowserEvent&) { return FALSE; }

BOOL CWnd::OnPlayerEvent(UINT, const PlayerEvent&) { return FALSE; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off: 0xF063 is
        // read as 0xF060, SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: return SendMessage(WM_CLOSE);
        case SC_MINIMIZE: ShowWindow(SW_MINIMIZE); return 0;
        case SC_RESTORE: ShowWindow(SW_RESTORE); return 0;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 asks the window to close.
        if (wParam == VK_F4 && !(m_style & WS_CHILD)) return SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        // A child passes the key upwards until a top-level window turns it into SC_CLOSE and then
        // WM_CLOSE, which a dialog answers with Cancel.
        if (wParam == VK_F4 && m_parent) return m_parent->SendMessage(message, wParam, lParam);
        return 0;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND:
        // Nonzero tells the sender that the background needs no further erasing.
        return 1;
    case WM_MOUSEWHEEL:
        // A child hands the wheel on to its parent, as Windows does.
        if ((m_style & WS_CHILD) && m_parent) return m_parent->SendMessage(message, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

// ---- bitmap button --------------------------------------------------------

BOOL CBitmapButton::LoadBitmaps(UINT normal, UINT selected, UINT focus, UINT disabled) {
    // Only the normal bitmap has to exist; without it the call fails and the earlier set stays.
    // The other three ids are stored unchecked.
    if (!FindBitmapResource(normal)) return FALSE;
    m_bitmaps[0] = normal;
    m_bitmaps[1] = selected;
    m_bitmaps[2] = focus;
    m_bitmaps[3] = disabled;
    if (GetSafeHwnd()) GetSafeHwnd()->BitmapsChanged();
    return TRUE;
}

void CBitmapButton::SizeToContent() {
    const BitmapResource* bmp = FindBitmapResource(UINT(m_bitmaps[0]));
    // Before a successful LoadBitmaps there is normally no bitmap to measure, and the size stays
    // as it is.
    if (!bmp) return;
    RECT r;
    GetWindowRect(&r);
    // The flags make SetWindowPos ignore the null window and the zero position, so only the size
    // changes.
    SetWindowPos(nullptr, 0, 0, bmp->width, bmp->height, SWP_NOMOVE | SWP_NOZORDER);
}

// ---- painting -------------------------------------------------------------

namespace {
// Swallows drawing calls, so that CPaintDC has a surface even when there is nothing to paint on.
class NullSurface : public PaintSurface {
public:
    void FillSolidRect(const RECT&, COLORREF) override {}
    void DrawIcon(int, int, HICON) override {}
};
}  // namespace

CPaintDC::CPaintDC(CWnd* wnd) {
    if (wnd && wnd->GetSafeHwnd()) m_surface = wnd->GetSafeHwnd()->BeginPaint();
    // Covers a null window, one without a peer, and a backend that returns no surface; the drawing
    // methods can then use m_surface without a test.
    if (!m_surface) m_surface = std::make_unique<NullSurface>();
}
CPaintDC::~CPaintDC() = default;
void CPaintDC::FillSolidRect(const RECT& rect, COLORREF color) { m_surface->FillSolidRect(rect, color); }
void CPaintDC::DrawIcon(int x, int y, HICON icon) { m_surface->DrawIcon(x, y, icon); }

}  // namespace nilo
