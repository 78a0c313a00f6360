// The Windows types come before GLib's TRUE and FALSE.
#include "platform/gtk/gtk_peer.h"
#include "platform/gtk/player_view.h"
#include "platform/gtk/utf8_text.h"
#include "platform/resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace nilo::gtk {

namespace {

std::string Clock(double seconds) {
    long total = std::isfinite(seconds) && seconds > 0 ? long(seconds) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
    return text;
}

// Fills the widget's own rectangle only: the context GTK gives a widget
// without a window of its own may reach over its siblings, video included.
gboolean PaintBlack(GtkWidget* widget, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    cairo_fill(cr);
    return FALSE;  // the children draw over it
}

}  // namespace

PlayerView::PlayerView() {
    GtkWidget* root = gtk_overlay_new();
    m_root.reset(GTK_WIDGET(g_object_ref_sink(root)));
    gtk_widget_set_name(root, "nilo-player");

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(root), column);

    m_videoArea = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(m_videoArea, "nilo-player-video");
    gtk_widget_set_hexpand(m_videoArea, TRUE);
    gtk_widget_set_vexpand(m_videoArea, TRUE);
    g_signal_connect(m_videoArea, "draw", G_CALLBACK(PaintBlack), nullptr);
    gtk_box_pack_start(GTK_BOX(column), m_videoArea, TRUE, TRUE, 0);

    m_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_name(m_bar, "nilo-player-transport");
    g_signal_connect(m_bar, "draw", G_CALLBACK(PaintBlack), nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(m_bar), 4);
    m_timeLabel = gtk_label_new(nullptr);
    gtk_widget_set_name(m_timeLabel, "nilo-player-time");
    m_progress = gtk_progress_bar_new();
    gtk_widget_set_name(m_progress, "nilo-player-progress");
    gtk_widget_set_valign(m_progress, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(m_bar), m_timeLabel, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_bar), m_progress, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(column), m_bar, FALSE, FALSE, 0);

    m_errorLabel = gtk_label_new(nullptr);
    gtk_widget_set_name(m_errorLabel, "nilo-player-error");
    gtk_label_set_line_wrap(GTK_LABEL(m_errorLabel), TRUE);
    gtk_label_set_justify(GTK_LABEL(m_errorLabel), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(m_errorLabel, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(m_errorLabel, GTK_ALIGN_CENTER);
    gtk_overlay_add_overlay(GTK_OVERLAY(root), m_errorLabel);

    // Whoever shows the control shows it whole; the error text and the bar
    // appear only when there is something to say.
    gtk_widget_show_all(column);
    gtk_widget_set_no_show_all(m_errorLabel, TRUE);
    gtk_widget_set_no_show_all(m_bar, TRUE);
    ShowTime(0, 0);

    m_unmapHandler = g_signal_connect(root, "unmap", G_CALLBACK(OnUnmap), this);
}

void PlayerView::Shutdown() {
    if (m_fullScreenWindow) g_signal_handlers_disconnect_by_data(m_fullScreenWindow.get(), this);
    m_fullScreenWindow.reset();
    if (m_unmapHandler) g_signal_handler_disconnect(m_root.get(), m_unmapHandler);
    m_unmapHandler = 0;
    m_video.reset();
    m_videoArea = m_bar = m_timeLabel = m_progress = m_errorLabel = nullptr;
    m_root.reset();
}

void PlayerView::SetVideo(GtkWidget* video) {
    if (!video) return;
    // A new sink's widget takes the old one's place.
    SetFullScreen(false, false);
    if (m_video)
        if (GtkWidget* parent = gtk_widget_get_parent(m_video.get())) gtk_container_remove(GTK_CONTAINER(parent), m_video.get());
    m_video.reset(GTK_WIDGET(g_object_ref(video)));
    gtk_widget_set_hexpand(video, TRUE);
    gtk_widget_set_vexpand(video, TRUE);
    gtk_widget_show(video);
    MoveVideoTo(m_videoArea);
}

void PlayerView::ShowPicture() {
    if (m_video) gtk_widget_show(m_video.get());
}

void PlayerView::HidePicture() {
    if (m_video) gtk_widget_hide(m_video.get());
}

void PlayerView::ShowError(const char* detail) {
    if (!m_errorLabel) return;
    std::string text = Utf8(LoadResourceString(IDS_CANNOT_PLAY));
    if (detail && *detail) text += std::string("\n\n") + detail;
    GText markup(g_markup_printf_escaped("<span foreground=\"white\" size=\"large\">%s</span>", text.c_str()));
    gtk_label_set_markup(GTK_LABEL(m_errorLabel), markup.get());
    gtk_widget_show(m_errorLabel);
}

void PlayerView::HideError() {
    if (!m_errorLabel) return;
    gtk_widget_hide(m_errorLabel);
    gtk_label_set_text(GTK_LABEL(m_errorLabel), "");
}

void PlayerView::SetTransportVisible(bool visible) { gtk_widget_set_visible(m_bar, visible); }

bool PlayerView::TransportVisible() const { return m_bar && gtk_widget_get_visible(m_bar); }

void PlayerView::ShowTime(double position, double duration) {
    std::string text = Clock(position) + " / " + Clock(duration);
    GText markup(g_markup_printf_escaped("<span foreground=\"white\">%s</span>", text.c_str()));
    gtk_label_set_markup(GTK_LABEL(m_timeLabel), markup.get());
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_progress),
                                  duration > 0 ? std::clamp(position / duration, 0.0, 1.0) : 0.0);
}

void PlayerView::SetFullScreen(bool on, bool refocus) {
    if (on == bool(m_fullScreenWindow) || !m_video) return;
    GtkWidget* top = gtk_widget_get_toplevel(m_root.get());
    GtkWindow* owner = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    if (!on) {
        MoveVideoTo(m_videoArea);
        g_signal_handlers_disconnect_by_data(m_fullScreenWindow.get(), this);
        m_fullScreenWindow.reset();
        // Keys go back to the player window.
        if (owner && refocus && gtk_widget_get_mapped(top)) gtk_window_present(owner);
        return;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    m_fullScreenWindow.reset(window);
    gtk_widget_set_name(window, "nilo-player-fullscreen");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_drag_dest_unset(window);
    if (owner) gtk_window_set_transient_for(GTK_WINDOW(window), owner);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(PaintBlack), nullptr);
    gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_SCROLL_MASK);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnFullScreenKey), this);
    g_signal_connect(window, "scroll-event", G_CALLBACK(OnFullScreenScroll), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnFullScreenDelete), this);

    // Without a window manager fullscreen() does nothing, so the window is
    // placed over the primary monitor by hand as well.
    GdkDisplay* display = gtk_widget_get_display(m_root.get());
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 640, 480};
    if (monitor) gdk_monitor_get_geometry(monitor, &area);
    gtk_window_move(GTK_WINDOW(window), area.x, area.y);
    gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
    gtk_window_resize(GTK_WINDOW(window), area.width, area.height);

    MoveVideoTo(window);
    gtk_widget_show(window);
    gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
}

// The sink's widget changes parents; the sink keeps drawing into it, so
// playback goes on.
void PlayerView::MoveVideoTo(GtkWidget* container) {
    GtkWidget* video = m_video.get();
    if (GtkWidget* parent = gtk_widget_get_parent(video)) {
        if (parent == container) return;
        gtk_container_remove(GTK_CONTAINER(parent), video);
    }
    if (GTK_IS_BOX(container)) gtk_box_pack_start(GTK_BOX(container), video, TRUE, TRUE, 0);
    else gtk_container_add(GTK_CONTAINER(container), video);
}

// A player window that goes away takes its full-screen video with it.
void PlayerView::OnUnmap(GtkWidget*, gpointer self) { static_cast<PlayerView*>(self)->SetFullScreen(false, false); }

// The full-screen window is the player's own: its keys and wheel are the
// program's, as if they had happened in the control.
gboolean PlayerView::OnFullScreenKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    return DeliverKeyEvent(static_cast<PlayerView*>(self)->m_root.get(), event);
}

gboolean PlayerView::OnFullScreenScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    return DeliverScrollEvent(static_cast<PlayerView*>(self)->m_root.get(), event);
}

gboolean PlayerView::OnFullScreenDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<PlayerView*>(self)->SetFullScreen(false);
    return TRUE;
}

}  // namespace nilo::gtk
