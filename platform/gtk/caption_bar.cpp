// The caption bar a captioned window (the player, the About box) draws itself
// in place of a window manager's: its text and one close box.
#include "platform/gtk/window_parts.h"

namespace nilo::gtk {

namespace {

// The width of the close box.
constexpr int kCloseBoxWidth = 46;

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

}  // namespace

// No minimize or maximize box: the windows that have a caption are the
// player and the About box, which only close.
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
    g_signal_connect(close, "draw", G_CALLBACK(PaintCloseBox), nullptr);
    // The window's Close command, as the Windows caption's close box is.
    MakeClickable(close, [close] {
        if (CWnd* wnd = WindowOf(close)) wnd->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    gtk_box_pack_end(GTK_BOX(bar), close, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    return bar;
}

}  // namespace nilo::gtk
