// What the GTK backend's window sources share among themselves: pictures of
// the resources, the window a widget belongs to, the cairo surface a window
// paints on, a clickable box, the caption bar, and the peers of each kind. Only the backend's
// own sources include this.
#pragma once
#include "platform/gtk/gtk_peer.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace nilo::gtk {

// ---- pictures (pictures.cpp) ------------------------------------------------

// A picture beside the program in res/, or in the source tree's; loaded once
// and kept for the life of the program. Null when there is none.
GdkPixbuf* LoadPicture(const char* file);
GdkPixbuf* BitmapPicture(UINT id);
// "&About" shows as "About". The program's own conversion: a label with a
// broken character still shows the rest.
std::string WithoutMnemonic(const std::u16string& text);

// ---- windows (gtk_peer.cpp) --------------------------------------------------

// The window a widget belongs to: its own peer's, or its nearest ancestor's.
CWnd* WindowOf(GtkWidget* widget);
// The widget of a window that has the keyboard: its focus, or itself.
GtkWidget* FocusOrSelf(GtkWidget* widget);
// The window's native rectangle covers the whole primary screen.
bool CoversScreen(const RECT& r);

// ---- painting ---------------------------------------------------------------

class CairoSurface : public PaintSurface {
public:
    explicit CairoSurface(cairo_t* cr) : m_cr(cr) {}
    void FillSolidRect(const RECT& r, COLORREF color) override;
    void DrawIcon(int x, int y, HICON icon) override;

private:
    cairo_t* m_cr;
};

// ---- a clickable box (clickable_box.cpp) ---------------------------------------

// Lit (GTK_STATE_FLAG_PRELIGHT) while the pointer is over the box, pressed
// (GTK_STATE_FLAG_ACTIVE) while its first button is held; clicked runs at a
// release over the box after a press on it. The box draws the two states.
void MakeClickable(GtkWidget* box, std::function<void()> clicked);
// The box's click runs no more: for an owner of what it reaches that goes
// before the box.
void TakeClickAway(GtkWidget* box);

// ---- the caption bar (caption_bar.cpp) -----------------------------------------

// Height of the caption bar a captioned window draws itself.
constexpr int kCaptionHeight = 32;
// The bar: the window's text (in *title) on the left, one close box on the
// right, which is the window's Close command.
GtkWidget* MakeCaptionBar(GtkWidget** title);

// ---- the peers ----------------------------------------------------------------

std::unique_ptr<GtkPeer> CreateTopLevelPeer(CWnd& wnd);  // top_level_peer.cpp
std::unique_ptr<GtkPeer> CreateButtonPeer(CWnd& wnd);    // child_peers.cpp
std::unique_ptr<GtkPeer> CreateStaticPeer(CWnd& wnd);
// The widget the pointer entered last, whose cursor WM_SETCURSOR sets; a
// widget that goes is forgotten.
GtkWidget* HoveredWidget();
void ForgetHovered(GtkWidget* widget);

}  // namespace nilo::gtk
