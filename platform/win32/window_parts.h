// What the Win32 backend's window sources share among themselves: the
// module's instance, the pictures of the resources and the painting surface.
// Only the backend's own sources include this.
#pragma once
#include "platform/win32/win32_backend.h"

#include <memory>

namespace nilo::win32 {

inline HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }
inline RECT ToNative(const nilo::RECT& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// ---- pictures (pictures.cpp) ------------------------------------------------

// A bitmap of the resources, loaded once and kept for the life of the
// process (a static control shows one without owning it). Null when none.
HBITMAP LoadedBitmap(UINT id);
// An icon of the resources at the system's big or small size; null for id 0.
HICON LoadIconResource(UINT id, bool big);
// Painting on a window between BeginPaint and EndPaint.
std::unique_ptr<nilo::PaintSurface> PaintOn(HWND hwnd);
// CBitmapButton's drawing of one owner-drawn button.
void DrawBitmapButton(const DRAWITEMSTRUCT& di, nilo::CWnd& wnd);

}  // namespace nilo::win32
