// The GTK backend's top-level windows: a GtkWindow holding a GtkFixed, where
// its children sit at their CWnd rectangles, with a caption bar of its own
// for a captioned window.
//
// A window manager is not trusted with the seat: no window gets its
// decorations, the kiosk asks for full screen above everything on every
// desktop, and what a window manager does to it behind the program's back is
// undone.
#include "platform/gtk/window_parts.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/utf8_text.h"
#include "platform/resources.h"
#include "platform/code_page.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <memory>
#include <string>

namespace nilo::gtk {

namespace {

// A dialog's background: Windows' button face.
constexpr COLORREF kDialogFace = RGB(240, 240, 240);

// The kiosk, as the program marks it: the window that holds the screen.
bool IsKiosk(const CWnd& wnd) { return wnd.GetProp(kPropHoldsScreen) != 0; }

// The kiosk lets the window manager minimize it only when the program says
// so (it shows its own minimize button).
bool ShowsMinimizeButton(const CWnd& wnd) { return wnd.GetProp(kPropMayMinimize) != 0; }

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
            RedrawOtherWindows();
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

    // What a hidden window (the player over the portal) covered is drawn
    // again at once, whatever its film left of the screen.
    void RedrawOtherWindows() {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next)
            if (item->data != Widget() && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                gtk_widget_queue_draw(GTK_WIDGET(item->data));
        g_list_free(windows);
    }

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

}  // namespace

std::unique_ptr<GtkPeer> CreateTopLevelPeer(CWnd& wnd) { return std::make_unique<TopLevelPeer>(wnd); }

}  // namespace nilo::gtk
