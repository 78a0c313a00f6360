// The GTK window system: top-level GtkWindows holding a GtkFixed, child
// widgets at their CWnd rectangles, GLib timeouts as window timers, and GDK
// key and wheel events turned into the Windows messages the kiosk expects.
//
// A window manager is not trusted with the seat: no window gets its
// decorations (a captioned window draws its own caption bar), the main
// window asks for full screen above everything on every desktop, and what a
// window manager does to it behind the program's back is undone.
#include "platform/control_contract.h"
#include "platform/gtk/gtk_peer.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/utf8_text.h"
#include "platform/resources.h"
#include "platform/system.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace nilo::gtk {

namespace {

constexpr const char* kPeerKey = "nilo-peer";

// ---- resources ----------------------------------------------------------

std::string ResourcePath(const char* file) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string dir(exe);
        dir.resize(dir.rfind('/') + 1);
        std::string beside = dir + "res/" + file;
        if (access(beside.c_str(), R_OK) == 0) return beside;
    }
    return std::string(NILO_RES_DIR) + "/" + file;
}

// Pictures are loaded once and kept for the life of the program.
GdkPixbuf* LoadPicture(const char* file) {
    static std::map<std::string, GdkPixbuf*> cache;
    if (!file) return nullptr;
    auto it = cache.find(file);
    if (it != cache.end()) return it->second;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(ResourcePath(file).c_str(), nullptr);
    cache[file] = pixbuf;
    return pixbuf;
}

GdkPixbuf* BitmapPicture(UINT id) {
    const BitmapResource* bmp = FindBitmapResource(id);
    return bmp ? LoadPicture(bmp->file) : nullptr;
}

// "&About" shows as "About". The program's own conversion: a label with a
// broken character still shows the rest.
std::string WithoutMnemonic(const std::u16string& text) {
    std::u16string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        plain.push_back(text[i]);
    }
    return ToUtf8(plain);
}

// ---- input --------------------------------------------------------------

UINT VirtualKey(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return VK_SPACE;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Tab: return 0x09;
    case GDK_KEY_BackSpace: return 0x08;
    case GDK_KEY_Delete: return 0x2E;
    case GDK_KEY_Home: return 0x24;
    case GDK_KEY_End: return 0x23;
    case GDK_KEY_Page_Up: return 0x21;
    case GDK_KEY_Page_Down: return 0x22;
    default: break;
    }
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + (keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    return 0;
}

// The window a widget belongs to: its own peer's, or its nearest ancestor's.
CWnd* WindowOf(GtkWidget* widget) {
    GtkPeer* peer = GtkPeer::FromWidget(widget);
    return peer && IsLiveWindow(&peer->Window()) ? &peer->Window() : nullptr;
}

GtkWidget* FocusOrSelf(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    return focus ? focus : widget;
}

// The window whose cursor WM_SETCURSOR sets: the one the pointer entered last.
GtkWidget* g_hovered = nullptr;

// While the program waits for a page script's answer the main context runs
// on; key and wheel input then goes nowhere, so no handler runs inside
// another one (a second Escape must not close the player twice).
int g_waiting = 0;

// ---- painting -----------------------------------------------------------

class CairoSurface : public PaintSurface {
public:
    explicit CairoSurface(cairo_t* cr) : m_cr(cr) {}
    void FillSolidRect(const RECT& r, COLORREF color) override {
        cairo_set_source_rgb(m_cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
        cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
        cairo_fill(m_cr);
    }
    void DrawIcon(int x, int y, HICON icon) override {
        if (GdkPixbuf* picture = LoadPicture(FindIconFile(UINT(icon)))) {
            gdk_cairo_set_source_pixbuf(m_cr, picture, x, y);
            cairo_paint(m_cr);
        }
    }

private:
    cairo_t* m_cr;
};

// ---- caption bar ----------------------------------------------------------

// Height of the caption bar a captioned window draws itself, and the width
// of its close box.
constexpr int kCaptionHeight = 32;
constexpr int kCloseBoxWidth = 46;
// A dialog's background: Windows' button face.
constexpr COLORREF kDialogFace = RGB(240, 240, 240);

gboolean PaintCaption(GtkWidget* widget, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 0.13, 0.13, 0.16);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    cairo_fill(cr);
    return FALSE;  // the title and the close box draw over it
}

// The close box: a white cross, on red while the pointer is over it.
gboolean PaintCloseBox(GtkWidget* widget, cairo_t* cr, gpointer) {
    const double w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    if (gtk_widget_get_state_flags(widget) & (GTK_STATE_FLAG_PRELIGHT | GTK_STATE_FLAG_ACTIVE)) {
        cairo_set_source_rgb(cr, 0.77, 0.17, 0.11);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
    }
    const double arm = 5.5;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, w / 2 - arm, h / 2 - arm);
    cairo_line_to(cr, w / 2 + arm, h / 2 + arm);
    cairo_move_to(cr, w / 2 + arm, h / 2 - arm);
    cairo_line_to(cr, w / 2 - arm, h / 2 + arm);
    cairo_stroke(cr);
    return TRUE;
}

gboolean OnCloseBoxCrossing(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
    if (event->type == GDK_ENTER_NOTIFY) gtk_widget_set_state_flags(widget, GTK_STATE_FLAG_PRELIGHT, FALSE);
    else gtk_widget_unset_state_flags(widget, GtkStateFlags(GTK_STATE_FLAG_PRELIGHT | GTK_STATE_FLAG_ACTIVE));
    gtk_widget_queue_draw(widget);
    return FALSE;
}

gboolean OnCloseBoxPress(GtkWidget* widget, GdkEventButton* event, gpointer) {
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    gtk_widget_set_state_flags(widget, GTK_STATE_FLAG_ACTIVE, FALSE);
    gtk_widget_queue_draw(widget);
    return TRUE;
}

// A click is a press and a release over the box, as on Windows. The box is
// the window's Close command, as the Windows caption's close box is.
gboolean OnCloseBoxRelease(GtkWidget* widget, GdkEventButton* event, gpointer) {
    if (event->button != 1) return FALSE;
    const bool pressed = gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_ACTIVE;
    gtk_widget_unset_state_flags(widget, GTK_STATE_FLAG_ACTIVE);
    gtk_widget_queue_draw(widget);
    const bool inside = event->x >= 0 && event->y >= 0 && event->x < gtk_widget_get_allocated_width(widget) &&
                        event->y < gtk_widget_get_allocated_height(widget);
    if (pressed && inside)
        if (CWnd* wnd = WindowOf(widget)) wnd->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

// The bar: the window's text on the left, one close box on the right. No
// minimize or maximize box: the windows that have a caption are the player
// and the About box, which only close.
GtkWidget* MakeCaptionBar(GtkWidget** title) {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(bar, "nilo-caption");
    gtk_widget_set_size_request(bar, -1, kCaptionHeight);
    gtk_widget_set_app_paintable(bar, TRUE);
    g_signal_connect(bar, "draw", G_CALLBACK(PaintCaption), nullptr);

    *title = gtk_label_new(nullptr);
    gtk_widget_set_name(*title, "nilo-caption-title");
    gtk_label_set_xalign(GTK_LABEL(*title), 0);
    gtk_label_set_ellipsize(GTK_LABEL(*title), PANGO_ELLIPSIZE_END);
    gtk_widget_set_margin_start(*title, 10);
    gtk_box_pack_start(GTK_BOX(bar), *title, TRUE, TRUE, 0);

    GtkWidget* close = gtk_event_box_new();
    gtk_widget_set_name(close, "nilo-caption-close");
    gtk_widget_set_size_request(close, kCloseBoxWidth, kCaptionHeight);
    gtk_widget_set_app_paintable(close, TRUE);
    gtk_widget_add_events(close, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                     GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(close, "draw", G_CALLBACK(PaintCloseBox), nullptr);
    g_signal_connect(close, "enter-notify-event", G_CALLBACK(OnCloseBoxCrossing), nullptr);
    g_signal_connect(close, "leave-notify-event", G_CALLBACK(OnCloseBoxCrossing), nullptr);
    g_signal_connect(close, "button-press-event", G_CALLBACK(OnCloseBoxPress), nullptr);
    g_signal_connect(close, "button-release-event", G_CALLBACK(OnCloseBoxRelease), nullptr);
    gtk_box_pack_end(GTK_BOX(bar), close, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    return bar;
}

// ---- top-level windows --------------------------------------------------

bool CoversScreen(const RECT& r) {
    return r.left <= 0 && r.top <= 0 && r.right >= backend::GetSystemMetrics(SM_CXSCREEN) &&
           r.bottom >= backend::GetSystemMetrics(SM_CYSCREEN);
}

// The application's main window: the kiosk that holds the screen.
bool IsKiosk(const CWnd& wnd) {
    const CWinApp* app = AfxGetApp();
    return app && app->m_pMainWnd == &wnd;
}

// The kiosk lets the window manager minimize it only when it shows its own
// minimize button (the dialog's Cancel command, shown by show_minimize).
bool ShowsMinimizeButton(const CWnd& wnd) {
    for (const CWnd* child : wnd.Children())
        if (child->GetDlgCtrlID() == UINT(IDCANCEL) && child->Kind() == WindowKind::BitmapButton &&
            child->IsWindowVisible())
            return true;
    return false;
}

// The window manager's "show the desktop" mode hides every window without
// minimizing it; the root window's _NET_SHOWING_DESKTOP tells it.
bool ShowingDesktop(Display* xdisplay, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(xdisplay, DefaultRootWindow(xdisplay), property, 0, 1, False,
                                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success;
    const bool showing = read && data && format == 32 && count == 1 && *reinterpret_cast<long*>(data) != 0;
    if (data) XFree(data);
    return showing;
}

// Asks the window manager to end that mode, as a pager would.
void StopShowingDesktop(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (!GDK_IS_X11_DISPLAY(display)) return;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const ::Window root = DefaultRootWindow(xdisplay);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_SHOWING_DESKTOP");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 0;
    XSendEvent(xdisplay, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

class TopLevelPeer : public GtkPeer {
public:
    explicit TopLevelPeer(CWnd& wnd)
        : GtkPeer(wnd, gtk_window_new(GTK_WINDOW_TOPLEVEL)),
          m_fixed(gtk_fixed_new()),
          m_captioned((wnd.GetStyle() & WS_CAPTION) == WS_CAPTION),
          m_kiosk(IsKiosk(wnd)) {
        GtkWindow* window = GTK_WINDOW(Widget());
        // The window manager's decorations would push the window down and
        // offer minimize and close boxes of its own.
        gtk_window_set_decorated(window, FALSE);
        gtk_widget_set_app_paintable(Widget(), TRUE);
        if (m_captioned) {
            // A dialog's size is that of its client area, as on Windows: the
            // caption bar comes on top of it (the About box keeps its button).
            RECT r;
            wnd.GetWindowRect(&r);
            r.bottom += kCaptionHeight;
            // A box smaller than the screen shows in the middle of its owner.
            const CWnd* owner = wnd.GetParent();
            if (owner && !CoversScreen(r)) {
                RECT o;
                owner->GetWindowRect(&o);
                const int width = r.Width(), height = r.Height();
                r.left = o.left + (o.Width() - width) / 2;
                r.top = o.top + (o.Height() - height) / 2;
                r.right = r.left + width;
                r.bottom = r.top + height;
            }
            wnd.SetPeerRect(r);
            GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_box_pack_start(GTK_BOX(column), MakeCaptionBar(&m_title), FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(column), m_fixed, TRUE, TRUE, 0);
            gtk_container_add(GTK_CONTAINER(window), column);
            gtk_widget_show(column);
        } else {
            gtk_container_add(GTK_CONTAINER(window), m_fixed);
        }
        gtk_widget_show(m_fixed);
        // Nothing is dropped on a kiosk window.
        gtk_drag_dest_unset(Widget());
        if (CWnd* owner = wnd.GetParent()) {
            if (auto* ownerPeer = dynamic_cast<GtkPeer*>(owner->GetSafeHwnd()))
                if (GtkWindow* ownerTop = ownerPeer->TopLevel()) gtk_window_set_transient_for(window, ownerTop);
            // An owned window stays above its owner, which is itself above all.
            gtk_window_set_keep_above(window, TRUE);
        }
        if (m_kiosk) {
            HoldScreen();
            WatchRootWindow();
            gtk_widget_add_events(Widget(), GDK_PROPERTY_CHANGE_MASK);
            g_signal_connect(Widget(), "property-notify-event", G_CALLBACK(OnPropertyChanged), nullptr);
        }
        gtk_widget_add_events(Widget(), GDK_KEY_PRESS_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
        g_signal_connect(Widget(), "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
        g_signal_connect(Widget(), "scroll-event", G_CALLBACK(OnScroll), nullptr);
        g_signal_connect(Widget(), "delete-event", G_CALLBACK(OnDelete), nullptr);
        g_signal_connect(Widget(), "window-state-event", G_CALLBACK(OnWindowState), nullptr);
        g_signal_connect(Widget(), "draw", G_CALLBACK(OnDraw), nullptr);
        TextChanged();
        BoundsChanged();
    }

    ~TopLevelPeer() override {
        if (m_root) gdk_window_remove_filter(m_root, OnRootEvent, this);
    }

    GtkWidget* Container() const override { return m_fixed; }

    // The caption bar is part of the window: the client area lies below it.
    RECT ClientRect() const override {
        RECT r;
        Window().GetWindowRect(&r);
        return RECT{0, 0, r.Width(), std::max(0, r.Height() - CaptionHeight())};
    }

    void BoundsChanged() override {
        RECT r;
        Window().GetWindowRect(&r);
        gtk_window_move(GTK_WINDOW(Widget()), r.left, r.top);
        gtk_widget_set_size_request(m_fixed, std::max(1, r.Width()), std::max(1, r.Height() - CaptionHeight()));
        gtk_window_resize(GTK_WINDOW(Widget()), std::max(1, r.Width()), std::max(1, r.Height()));
        // A window over the whole screen (the player) is a full-screen one, as
        // Windows takes it: no panel or taskbar of a window manager stays
        // over its seek bar.
        if (m_kiosk || CoversScreen(r)) gtk_window_fullscreen(GTK_WINDOW(Widget()));
        else gtk_window_unfullscreen(GTK_WINDOW(Widget()));
    }
    void VisibilityChanged() override {
        if (!Window().IsWindowVisible()) {
            gtk_widget_hide(Widget());
        } else if (Window().IsIconic()) {
            gtk_window_iconify(GTK_WINDOW(Widget()));
        } else {
            gtk_window_deiconify(GTK_WINDOW(Widget()));
            gtk_widget_show(Widget());
            gtk_window_present(GTK_WINDOW(Widget()));
        }
    }
    void RaisedToTop() override { gtk_window_present(GTK_WINDOW(Widget())); }
    void TextChanged() override {
        const std::string text = ToUtf8(Window().GetWindowText());
        gtk_window_set_title(GTK_WINDOW(Widget()), text.c_str());
        if (m_title) {
            GText markup(g_markup_printf_escaped("<span foreground=\"white\">%s</span>", text.c_str()));
            gtk_label_set_markup(GTK_LABEL(m_title), markup.get());
        }
    }
    void IconChanged() override {
        if (GdkPixbuf* icon = LoadPicture(FindIconFile(UINT(Window().GetIcon(TRUE)))))
            gtk_window_set_icon(GTK_WINDOW(Widget()), icon);
    }
    std::unique_ptr<PaintSurface> BeginPaint() override {
        return m_cr ? std::make_unique<CairoSurface>(m_cr) : nullptr;
    }

private:
    static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer) {
        CWnd* wnd = WindowOf(widget);
        // Alt+Space opens the window menu, as it does on Windows.
        if (wnd && (event->state & GDK_MOD1_MASK) && event->keyval == GDK_KEY_space) {
            ShowSystemMenu(*wnd, reinterpret_cast<GdkEvent*>(event));
            return TRUE;
        }
        return DeliverKeyEvent(FocusOrSelf(widget), event);
    }
    static gboolean OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
        return DeliverScrollEvent(widget, event);
    }
    int CaptionHeight() const { return m_captioned ? kCaptionHeight : 0; }

    // Full screen (asked for by BoundsChanged), above every other window, on
    // every desktop. Without a window manager none of this does anything, and
    // the kiosk covers the screen by its own size and place.
    void HoldScreen() {
        GtkWindow* window = GTK_WINDOW(Widget());
        gtk_window_set_keep_above(window, TRUE);
        gtk_window_stick(window);
    }

    // Showing the desktop changes a property of the root window and nothing
    // of the kiosk's own.
    void WatchRootWindow() {
        GdkDisplay* display = gtk_widget_get_display(Widget());
        if (!GDK_IS_X11_DISPLAY(display)) return;
        m_root = gdk_screen_get_root_window(gtk_widget_get_screen(Widget()));
        m_showingDesktop = gdk_x11_get_xatom_by_name_for_display(display, "_NET_SHOWING_DESKTOP");
        gdk_window_set_events(m_root, GdkEventMask(gdk_window_get_events(m_root) | GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(m_root, OnRootEvent, this);
    }

    static GdkFilterReturn OnRootEvent(GdkXEvent* native, GdkEvent*, gpointer self) {
        auto* peer = static_cast<TopLevelPeer*>(self);
        const auto* event = static_cast<XEvent*>(native);
        if (event->type != PropertyNotify || event->xproperty.atom != peer->m_showingDesktop)
            return GDK_FILTER_CONTINUE;
        CWnd& wnd = peer->Window();
        if (!IsLiveWindow(&wnd) || !wnd.IsWindowVisible() || wnd.IsIconic() || ShowsMinimizeButton(wnd))
            return GDK_FILTER_CONTINUE;
        if (ShowingDesktop(event->xproperty.display, peer->m_showingDesktop)) {
            StopShowingDesktop(peer->Widget());
            // The kiosk first, then the windows it owns (the player) over it,
            // so the focus is where it was.
            gtk_window_present(GTK_WINDOW(peer->Widget()));
            for (CWnd* owned : wnd.Children()) {
                auto* ownedPeer = dynamic_cast<TopLevelPeer*>(owned->GetSafeHwnd());
                if (ownedPeer && owned->IsWindowVisible()) gtk_window_present(GTK_WINDOW(ownedPeer->Widget()));
            }
        }
        return GDK_FILTER_CONTINUE;
    }

    // What the window manager's menu takes away behind GTK's back is asked
    // for again: sent to one desktop, back on all of them; put in the normal
    // layer, above everything again (GTK does not report that change). The
    // properties themselves are read, as window managers differ in the
    // states they report.
    static gboolean OnPropertyChanged(GtkWidget* widget, GdkEventProperty* event, gpointer) {
        if (event->state != GDK_PROPERTY_NEW_VALUE) return FALSE;
        const bool desktop = event->atom == gdk_atom_intern_static_string("_NET_WM_DESKTOP");
        const bool state = event->atom == gdk_atom_intern_static_string("_NET_WM_STATE");
        if (!desktop && !state) return FALSE;
        GdkWindow* window = gtk_widget_get_window(widget);
        if (!window || !GDK_IS_X11_WINDOW(window)) return FALSE;
        GdkDisplay* display = gdk_window_get_display(window);
        Display* xdisplay = GDK_WINDOW_XDISPLAY(window);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom property = gdk_x11_atom_to_xatom_for_display(display, event->atom);
        const bool read = XGetWindowProperty(xdisplay, GDK_WINDOW_XID(window), property, 0, 64, False,
                                             desktop ? XA_CARDINAL : XA_ATOM, &type, &format, &count, &after,
                                             &data) == Success && data && format == 32;
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        if (read && desktop && count == 1 && (values[0] & 0xFFFFFFFFul) != 0xFFFFFFFFul)
            gtk_window_stick(GTK_WINDOW(widget));
        if (read && state) {
            const Atom above = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_ABOVE");
            if (std::find(values, values + count, above) == values + count)
                gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
        }
        if (data) XFree(data);
        return FALSE;
    }

    static gboolean OnDelete(GtkWidget* widget, GdkEvent*, gpointer) {
        auto* peer = dynamic_cast<TopLevelPeer*>(GtkPeer::FromWidget(widget));
        if (!peer || !IsLiveWindow(&peer->Window())) return TRUE;
        // The window manager's close (its Alt+F4, its menu) does nothing to
        // the kiosk, as Alt+F4 does nothing on Windows. For another window
        // it is the window's Close command.
        if (!peer->m_kiosk) peer->Window().PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    }

    static gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
        auto* peer = dynamic_cast<TopLevelPeer*>(GtkPeer::FromWidget(widget));
        if (!peer || !IsLiveWindow(&peer->Window())) return FALSE;
        CWnd& wnd = peer->Window();
        GtkWindow* window = GTK_WINDOW(widget);
        const GdkWindowState now = event->new_window_state, changed = event->changed_mask;
        const bool iconified = now & GDK_WINDOW_STATE_ICONIFIED;
        if (peer->m_kiosk) {
            // Whatever the window manager took away is asked for again.
            const auto lost = [&](GdkWindowState flag) { return (changed & flag) && !(now & flag); };
            if (lost(GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_fullscreen(window);
            if (lost(GDK_WINDOW_STATE_ABOVE)) gtk_window_set_keep_above(window, TRUE);
        }
        // Minimized by the window manager (its iconify, or hidden on another
        // desktop) when the program did not ask: back at once, unless the
        // kiosk shows its own minimize button.
        if (iconified && !wnd.IsIconic() && wnd.IsWindowVisible() &&
            !(peer->m_kiosk && ShowsMinimizeButton(wnd))) {
            gtk_window_deiconify(window);
            gtk_window_present(window);
            return FALSE;
        }
        wnd.SetIconicState(iconified);
        return FALSE;
    }
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
        auto* peer = dynamic_cast<TopLevelPeer*>(GtkPeer::FromWidget(widget));
        if (!peer || !IsLiveWindow(&peer->Window())) return FALSE;
        // The background, as Windows' default erases it: a window whose
        // handler erased nothing (the player) keeps what is there; a
        // captioned dialog has the dialog colour, the borderless kiosk black.
        CairoSurface surface(cr);
        if (peer->Window().SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&surface))) {
            const RECT whole{0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
            surface.FillSolidRect(whole, peer->m_captioned ? kDialogFace : RGB(0, 0, 0));
        }
        peer->m_cr = cr;
        peer->Window().SendMessage(WM_PAINT);
        peer->m_cr = nullptr;
        return FALSE;  // the children paint themselves after
    }
    static void ShowSystemMenu(CWnd& wnd, GdkEvent* event) {
        CMenu* menu = wnd.GetSystemMenu(FALSE);
        if (!menu) return;
        GtkWidget* popup = gtk_menu_new();
        auto add = [&](const std::string& label, UINT_PTR id) {
            GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
            g_object_set_data(G_OBJECT(item), "nilo-command", reinterpret_cast<gpointer>(id));
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                                 auto* target = static_cast<CWnd*>(data);
                                 if (IsLiveWindow(target))
                                     target->PostMessage(WM_SYSCOMMAND,
                                                         reinterpret_cast<UINT_PTR>(g_object_get_data(G_OBJECT(it), "nilo-command")));
                             }),
                             &wnd);
            gtk_menu_shell_append(GTK_MENU_SHELL(popup), item);
        };
        add(Utf8(LoadResourceString(IDS_MENU_MINIMIZE)), SC_MINIMIZE);
        add(Utf8(LoadResourceString(IDS_MENU_CLOSE)), SC_CLOSE);
        for (const auto& item : menu->Items()) {
            if (item.flags & MF_SEPARATOR) gtk_menu_shell_append(GTK_MENU_SHELL(popup), gtk_separator_menu_item_new());
            else add(WithoutMnemonic(item.text), item.id);
        }
        gtk_widget_show_all(popup);
        gtk_menu_popup_at_pointer(GTK_MENU(popup), event);
    }

    GtkWidget* m_fixed;
    GtkWidget* m_title = nullptr;
    const bool m_captioned;
    const bool m_kiosk;
    GdkWindow* m_root = nullptr;  // watched for the kiosk only
    Atom m_showingDesktop = None;
    cairo_t* m_cr = nullptr;
};

// ---- children -----------------------------------------------------------

class ButtonPeer : public GtkPeer {
public:
    explicit ButtonPeer(CWnd& wnd) : GtkPeer(wnd, gtk_button_new()) {
        GtkButton* button = GTK_BUTTON(Widget());
        if (wnd.Kind() == WindowKind::BitmapButton) {
            m_image = gtk_image_new();
            gtk_button_set_image(button, m_image);
            gtk_button_set_always_show_image(button, TRUE);
            gtk_button_set_relief(button, GTK_RELIEF_NONE);
            gtk_widget_set_can_focus(Widget(), FALSE);
            // Only the picture shows: no theme padding or frame.
            GPtr<GtkCssProvider> css(gtk_css_provider_new());
            gtk_css_provider_load_from_data(css.get(), "button { padding: 0; margin: 0; border: 0; min-width: 0; min-height: 0; background: black; }", -1, nullptr);
            gtk_style_context_add_provider(gtk_widget_get_style_context(Widget()), GTK_STYLE_PROVIDER(css.get()),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_signal_connect(Widget(), "pressed", G_CALLBACK(OnPressed), nullptr);
            g_signal_connect(Widget(), "released", G_CALLBACK(OnReleased), nullptr);
        } else {
            gtk_button_set_label(button, WithoutMnemonic(wnd.GetWindowText()).c_str());
        }
        gtk_widget_add_events(Widget(), GDK_ENTER_NOTIFY_MASK);
        g_signal_connect(Widget(), "clicked", G_CALLBACK(OnClicked), nullptr);
        g_signal_connect(Widget(), "enter-notify-event", G_CALLBACK(OnEnter), nullptr);
    }
    void BitmapsChanged() override { ShowBitmap(0); }

private:
    void ShowBitmap(int state) {
        auto* button = dynamic_cast<CBitmapButton*>(&Window());
        if (!m_image || !button) return;
        HBITMAP id = button->Bitmap(state) ? button->Bitmap(state) : button->Bitmap(0);
        if (GdkPixbuf* picture = BitmapPicture(UINT(id))) gtk_image_set_from_pixbuf(GTK_IMAGE(m_image), picture);
    }
    static void OnPressed(GtkButton* b, gpointer) {
        if (auto* peer = dynamic_cast<ButtonPeer*>(FromWidget(GTK_WIDGET(b)))) peer->ShowBitmap(1);
    }
    static void OnReleased(GtkButton* b, gpointer) {
        if (auto* peer = dynamic_cast<ButtonPeer*>(FromWidget(GTK_WIDGET(b)))) peer->ShowBitmap(0);
    }
    static void OnClicked(GtkButton* b, gpointer) {
        CWnd* wnd = WindowOf(GTK_WIDGET(b));
        if (wnd && wnd->GetParent())
            wnd->GetParent()->PostMessage(WM_COMMAND, MAKEWPARAM(WORD(wnd->GetDlgCtrlID()), BN_CLICKED), 0);
    }
    static gboolean OnEnter(GtkWidget* w, GdkEventCrossing*, gpointer) {
        g_hovered = w;
        CWnd* wnd = WindowOf(w);
        if (wnd && wnd->GetParent())
            wnd->GetParent()->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd), LPARAM(1 | (WM_MOUSEMOVE << 16)));
        return FALSE;
    }

    GtkWidget* m_image = nullptr;
};

class StaticPeer : public GtkPeer {
public:
    explicit StaticPeer(CWnd& wnd) : GtkPeer(wnd, MakeWidget(wnd)) {}

private:
    static GtkWidget* MakeWidget(CWnd& wnd) {
        const DWORD kind = wnd.GetStyle() & 0x1F;
        if (kind == SS_ICON) return gtk_image_new_from_pixbuf(LoadPicture(FindIconFile(wnd.ImageId())));
        if (kind == SS_BITMAP) return gtk_image_new_from_pixbuf(BitmapPicture(wnd.ImageId()));
        GtkWidget* label = gtk_label_new(WithoutMnemonic(wnd.GetWindowText()).c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        return label;
    }
};

}  // namespace

// ---- GtkPeer ------------------------------------------------------------

GtkPeer::GtkPeer(CWnd& wnd, GtkWidget* widget) : WindowPeer(wnd), m_widget(widget) {
    g_object_ref_sink(m_widget);
    g_object_set_data(G_OBJECT(m_widget), kPeerKey, this);
}

GtkPeer::~GtkPeer() {
    g_object_set_data(G_OBJECT(m_widget), kPeerKey, nullptr);
    if (g_hovered == m_widget) g_hovered = nullptr;
    if (GTK_IS_WINDOW(m_widget)) {
        gtk_widget_destroy(m_widget);
    } else if (GtkWidget* parent = gtk_widget_get_parent(m_widget)) {
        gtk_container_remove(GTK_CONTAINER(parent), m_widget);
    }
    g_object_unref(m_widget);
}

GtkPeer* GtkPeer::FromWidget(GtkWidget* widget) {
    for (; widget; widget = gtk_widget_get_parent(widget))
        if (auto* peer = static_cast<GtkPeer*>(g_object_get_data(G_OBJECT(widget), kPeerKey))) return peer;
    return nullptr;
}

GtkWindow* GtkPeer::TopLevel() const {
    GtkWidget* top = gtk_widget_get_toplevel(m_widget);
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void GtkPeer::AttachToParent() {
    CWnd* parent = Window().GetParent();
    auto* parentPeer = parent ? dynamic_cast<GtkPeer*>(parent->GetSafeHwnd()) : nullptr;
    if (!parentPeer || !parentPeer->Container() || GTK_IS_WINDOW(m_widget)) return;
    RECT r;
    Window().GetWindowRect(&r);
    gtk_fixed_put(GTK_FIXED(parentPeer->Container()), m_widget, r.left, r.top);
    BoundsChanged();
    VisibilityChanged();
}

void GtkPeer::BoundsChanged() {
    GtkWidget* parent = gtk_widget_get_parent(m_widget);
    if (!parent || !GTK_IS_FIXED(parent)) return;
    RECT r;
    Window().GetWindowRect(&r);
    gtk_fixed_move(GTK_FIXED(parent), m_widget, r.left, r.top);
    gtk_widget_set_size_request(m_widget, std::max(1, r.Width()), std::max(1, r.Height()));
}

void GtkPeer::VisibilityChanged() { gtk_widget_set_visible(m_widget, Window().IsWindowVisible()); }

void GtkPeer::EnabledChanged() { gtk_widget_set_sensitive(m_widget, Window().IsWindowEnabled()); }

void GtkPeer::RaisedToTop() {
    // A GtkFixed draws its children in the order they were added.
    GtkWidget* parent = gtk_widget_get_parent(m_widget);
    if (!parent || !GTK_IS_FIXED(parent)) return;
    RECT r;
    Window().GetWindowRect(&r);
    g_object_ref(m_widget);
    gtk_container_remove(GTK_CONTAINER(parent), m_widget);
    gtk_fixed_put(GTK_FIXED(parent), m_widget, r.left, r.top);
    g_object_unref(m_widget);
}

void GtkPeer::Invalidate() { gtk_widget_queue_draw(m_widget); }

// ---- input delivery -----------------------------------------------------

bool DeliverKeyEvent(GtkWidget* widget, const GdkEventKey* event) {
    if (g_waiting) return true;
    CWnd* target = WindowOf(widget);
    UINT vk = VirtualKey(event->keyval);
    if (!target || vk == 0) return false;
    const bool alt = (event->state & GDK_MOD1_MASK) != 0 || event->keyval == GDK_KEY_F10;
    bool consumed = false;
    DeliverMessage(MSG{target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1}, &consumed);
    return consumed;
}

bool DeliverScrollEvent(GtkWidget* widget, const GdkEventScroll* event) {
    if (g_waiting) return true;
    CWnd* target = WindowOf(widget);
    if (!target) return false;
    int delta = 0;
    if (event->direction == GDK_SCROLL_UP) delta = 120;
    else if (event->direction == GDK_SCROLL_DOWN) delta = -120;
    else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) delta = event->delta_y < 0 ? 120 : -120;
    if (delta == 0) return false;
    const LPARAM where = LPARAM(WORD(short(event->x_root)) | (LPARAM(WORD(short(event->y_root))) << 16));
    bool consumed = false;
    DeliverMessage(MSG{target, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(delta))), where}, &consumed);
    return consumed;
}

namespace {
// GetTickCount of the last key, button, wheel or pointer movement anywhere in
// the program's windows (the page's and the video's included: GTK takes
// their input first).
DWORD g_lastInput = GetTickCount();

void NoteInput(GdkEvent* event, gpointer) {
    switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_MOTION_NOTIFY:
    case GDK_TOUCH_BEGIN:
        g_lastInput = GetTickCount();
        break;
    default:
        break;
    }
    gtk_main_do_event(event);
}
}  // namespace

void WatchInput() { gdk_event_handler_set(NoteInput, nullptr, nullptr); }

bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    bool timedOut = false;
    guint timer = g_timeout_add(timeoutMs, +[](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &timedOut);
    ++g_waiting;
    while (!done() && !timedOut) g_main_context_iteration(nullptr, TRUE);
    --g_waiting;
    if (!timedOut) g_source_remove(timer);
    return done();
}

}  // namespace nilo::gtk

// ---- the backend entry points ---------------------------------------------

namespace nilo::backend {

using gtk::GtkPeer;

std::unique_ptr<WindowPeer> CreateWindowPeer(CWnd& wnd) {
    std::unique_ptr<GtkPeer> peer;
    switch (wnd.Kind()) {
    case WindowKind::Button:
    case WindowKind::BitmapButton: peer = std::make_unique<gtk::ButtonPeer>(wnd); break;
    case WindowKind::Static: peer = std::make_unique<gtk::StaticPeer>(wnd); break;
    default:
        if (wnd.GetStyle() & WS_CHILD) return nullptr;
        peer = std::make_unique<gtk::TopLevelPeer>(wnd);
        break;
    }
    peer->AttachToParent();
    return peer;
}

std::unique_ptr<WindowPeer> CreateControlPeer(CWnd& wnd, const CLSID& clsid) {
    std::unique_ptr<GtkPeer> peer;
    if (clsid == webbrowser::ClassId()) peer = gtk::CreateBrowserPeer(wnd);
    else if (clsid == mediaplayer::ClassId()) peer = gtk::CreatePlayerPeer(wnd);
    if (peer) peer->AttachToParent();
    return peer;
}

void RunLoop(const std::function<bool()>& ended) {
    while (!ended()) {
        if (PumpMessage()) continue;
        g_main_context_iteration(nullptr, TRUE);
    }
}

void WakeLoop() { g_main_context_wakeup(nullptr); }

namespace {
struct TimerKey {
    CWnd* wnd;
    UINT_PTR id;
    bool operator<(const TimerKey& o) const { return wnd != o.wnd ? wnd < o.wnd : id < o.id; }
};
std::map<TimerKey, guint>& Timers() {
    static std::map<TimerKey, guint> timers;
    return timers;
}
gboolean OnTimer(gpointer data) {
    const TimerKey key = *static_cast<TimerKey*>(data);  // the handler may kill this timer
    DeliverMessage(MSG{key.wnd, WM_TIMER, key.id, 0});
    return G_SOURCE_CONTINUE;
}
}  // namespace

bool SetTimer(CWnd& wnd, UINT_PTR id, UINT elapse) {
    KillTimer(wnd, id);
    // Windows keeps a timer's period between 10 ms and about 24.8 days.
    UINT period = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    auto* key = new TimerKey{&wnd, id};  // owned by the GLib source, freed by its destroy notify
    Timers()[*key] = g_timeout_add_full(G_PRIORITY_DEFAULT, period, OnTimer, key,
                                        [](gpointer p) { delete static_cast<TimerKey*>(p); });
    return true;
}

bool KillTimer(CWnd& wnd, UINT_PTR id) {
    auto it = Timers().find(TimerKey{&wnd, id});
    if (it == Timers().end()) return false;
    g_source_remove(it->second);
    Timers().erase(it);
    return true;
}

void KillTimers(CWnd& wnd) {
    for (auto it = Timers().begin(); it != Timers().end();) {
        if (it->first.wnd == &wnd) {
            g_source_remove(it->second);
            it = Timers().erase(it);
        } else {
            ++it;
        }
    }
}

int MessageBox(const std::u16string& text, UINT) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                            ToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), ToUtf8(LoadResourceString(IDS_APP_TITLE)).c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return IDOK;
}

int GetSystemMetrics(int index) {
    if (index == SM_CXICON || index == SM_CYICON) return 32;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 0;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return 0;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    switch (index) {
    case SM_CXSCREEN: return area.width;
    case SM_CYSCREEN: return area.height;
    default: return 0;
    }
}

DWORD LastInputTick() { return gtk::g_lastInput; }

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = IDC_ARROW;
    HCURSOR old = current;
    current = cursor;
    if (gtk::g_hovered && gtk_widget_get_window(gtk::g_hovered)) {
        GdkDisplay* display = gtk_widget_get_display(gtk::g_hovered);
        gtk::GPtr<GdkCursor> shape(gdk_cursor_new_from_name(display, cursor == IDC_HAND ? "pointer" : "default"));
        // A button draws into its own event window; set the cursor there.
        GdkWindow* target = GTK_IS_BUTTON(gtk::g_hovered) ? gtk_button_get_event_window(GTK_BUTTON(gtk::g_hovered))
                                                          : gtk_widget_get_window(gtk::g_hovered);
        if (target) gdk_window_set_cursor(target, shape.get());
    }
    return old;
}

BOOL InitCommonControls(DWORD, DWORD) { return TRUE; }
BOOL SocketInit() { return TRUE; }
BOOL OleInit() { return TRUE; }

}  // namespace nilo::backend
