// The GTK backend's window peers: the GtkPeer every window's peer is, the
// window a widget belongs to, and the cairo surface windows paint on.
#include "platform/gtk/window_parts.h"
#include "platform/resources.h"

#include <algorithm>

namespace nilo::gtk {

namespace {
// Ties a CWnd to its GTK widget. The peer stores its own address on the widget under this key, so
// an event on an inner widget leads up the parents to the owning window. Position, visibility and
// sensitivity are copied from the CWnd to the widget. A child's moves and raises take effect only
// once AttachToParent has put it in a GtkFixed.
constexpr const char* kPeerKey = "nilo-peer";
}  // namespace

GtkPeer::GtkPeer(CWnd& wnd, GtkWidget* widget) : WindowPeer(wnd), m_widget(widget) {
    g_object_ref_sink(m_widget);
    g_object_set_data(G_OBJECT(m_widget), kPeerKey, this);
}

GtkPeer::~GtkPeer() {
    // Cleared first, so nothing that runs during the teardown below can find this peer; our own
    // reference keeps the widget valid until the last line.
    g_object_set_data(G_OBJECT(m_widget), kPeerKey, nullptr);
    ForgetHovered(m_widget);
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
    // GTK returns the topmost ancestor even when it is no window, as for a widget not yet
    // attached, hence the check.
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
    // At least 1 by 1, since GTK reads a request of -1 as "no size set".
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

CWnd* WindowOf(GtkWidget* widget) {
    GtkPeer* peer = GtkPeer::FromWidget(widget);
    // Null covers both a widget without a peer and one whose CWnd is no longer live.
    return peer && IsLiveWindow(&peer->Window()) ? &peer->Window() : nullptr;
}

GtkWidget* FocusOrSelf(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    return focus ? focus : widget;
}

bool CoversScreen(const RECT& r) {
    return r.left <= 0 && r.top <= 0 && r.right >= backend::GetSystemMetrics(SM_CXSCREEN) &&
           r.bottom >= backend::GetSystemMetrics(SM_CYSCREEN);
}

void CairoSurface::FillSolidRect(const RECT& r, COLORREF color) {
    // A COLORREF keeps red in its low byte: 0x336699 gives red 0.6, green 0.4, blue 0.2.
    cairo_set_source_rgb(m_cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
    cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
    cairo_fill(m_cr);
}

void CairoSurface::DrawIcon(int x, int y, HICON icon) {
    // The handle is a resource number, not a pointer; without a picture for it nothing is drawn.
    if (GdkPixbuf* picture = LoadPicture(FindIconFile(UINT(icon)))) {
        gdk_cairo_set_source_pixbuf(m_cr, picture, x, y);
        cairo_paint(m_cr);
    }
}

}  // namespace nilo::gtk
