// The pictures of the resources: bitmaps and icons loaded once, painting
// between BeginPaint and EndPaint, and the owner-drawn bitmap buttons.
#include "platform/win32/window_parts.h"

#include <map>

namespace nilo::win32 {

namespace {

// Bitmaps loaded from the resources, kept for the life of the process: a
// static control shows one without owning it.
class BitmapCache {
public:
    ~BitmapCache() {
        for (auto& entry : m_bitmaps) ::DeleteObject(entry.second);
    }
    HBITMAP Get(UINT id) {
        auto it = m_bitmaps.find(id);
        if (it != m_bitmaps.end()) return it->second;
        HBITMAP bmp = ::LoadBitmapW(Instance(), MAKEINTRESOURCEW(id));
        if (bmp) m_bitmaps[id] = bmp;
        return bmp;
    }

private:
    std::map<UINT, HBITMAP> m_bitmaps;
};
BitmapCache& Bitmaps() {
    static BitmapCache cache;
    return cache;
}

}  // namespace

HBITMAP LoadedBitmap(UINT id) { return Bitmaps().Get(id); }

// Icons are loaded shared: the system frees them.
HICON LoadIconResource(UINT id, bool big) {
    if (!id) return nullptr;
    const int cx = ::GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
    const int cy = ::GetSystemMetrics(big ? SM_CYICON : SM_CYSMICON);
    return static_cast<HICON>(::LoadImageW(Instance(), MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, LR_SHARED));
}

namespace {

// Painting on a window between BeginPaint and EndPaint.
class DcSurface : public nilo::PaintSurface {
public:
    explicit DcSurface(HWND hwnd) : m_hwnd(hwnd), m_ps{} { m_dc = ::BeginPaint(hwnd, &m_ps); }
    ~DcSurface() override { ::EndPaint(m_hwnd, &m_ps); }
    DcSurface(const DcSurface&) = delete;
    DcSurface& operator=(const DcSurface&) = delete;
    void FillSolidRect(const nilo::RECT& rect, nilo::COLORREF color) override {
        const RECT r = ToNative(rect);
        ::SetBkColor(m_dc, color);
        ::ExtTextOutW(m_dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    }
    void DrawIcon(int x, int y, nilo::HICON icon) override {
        if (HICON h = LoadIconResource(UINT(icon), true)) ::DrawIcon(m_dc, x, y, h);
    }

private:
    HWND m_hwnd;
    PAINTSTRUCT m_ps;
    HDC m_dc = nullptr;
};

// A memory device context with one bitmap selected, for BitBlt.
class MemoryDc {
public:
    MemoryDc(HDC like, HBITMAP bmp) : m_dc(::CreateCompatibleDC(like)) {
        if (m_dc) m_old = ::SelectObject(m_dc, bmp);
    }
    ~MemoryDc() {
        if (!m_dc) return;
        ::SelectObject(m_dc, m_old);
        ::DeleteDC(m_dc);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    HDC Get() const { return m_dc; }

private:
    HDC m_dc;
    HGDIOBJ m_old = nullptr;
};

}  // namespace

std::unique_ptr<nilo::PaintSurface> PaintOn(HWND hwnd) { return std::make_unique<DcSurface>(hwnd); }

// CBitmapButton's drawing: the pressed, focused or disabled picture when
// the button is in that state and has one, else the normal picture.
void DrawBitmapButton(const DRAWITEMSTRUCT& di, nilo::CWnd& wnd) {
    auto* button = dynamic_cast<nilo::CBitmapButton*>(&wnd);
    int state = (di.itemState & ODS_SELECTED) ? 1 : (di.itemState & ODS_FOCUS) ? 2 : (di.itemState & ODS_DISABLED) ? 3 : 0;
    UINT id = button ? UINT(button->Bitmap(state)) : 0;
    if (!id && button) id = UINT(button->Bitmap(0));
    HBITMAP bmp = id ? Bitmaps().Get(id) : nullptr;
    if (!bmp) {
        ::FillRect(di.hDC, &di.rcItem, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        return;
    }
    BITMAP info{};
    ::GetObjectW(bmp, sizeof info, &info);
    MemoryDc mem(di.hDC, bmp);
    ::BitBlt(di.hDC, 0, 0, info.bmWidth, info.bmHeight, mem.Get(), 0, 0, SRCCOPY);
}

}  // namespace nilo::win32
