// The Windows types come before GLib's TRUE and FALSE.
#include "platform/gtk/gtk_peer.h"
#include "platform/gtk/player_view.h"
#include "platform/gtk/utf8_text.h"
#include "platform/resources.h"

#include <algorithm>
#include <string>

namespace nilo::gtk {

namespace {

// How long the bar and the close control stay over the full-screen picture
// after the mouse last moved; how long a sign and a notice show.
constexpr unsigned kControlsShowMs = 3000;
constexpr unsigned kSignMs = 1500;
constexpr unsigned kNoticeMs = 4000;
// Shared by two labels: the space under the subtitle line and the space above the sign.
constexpr int kSubtitleMargin = 48;

// Fills the widget's own rectangle only: the context GTK gives a widget
// without a window of its own may reach over its siblings, video included.
gboolean PaintBlack(GtkWidget* widget, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    cairo_fill(cr);
    return FALSE;  // the children draw over it
}

void PaintCross(cairo_t* cr, double size, gpointer) {
    const double c = size / 2, arm = size * 0.18;
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, c - arm, c - arm);
    cairo_line_to(cr, c + arm, c + arm);
    cairo_move_to(cr, c + arm, c - arm);
    cairo_line_to(cr, c - arm, c + arm);
    cairo_stroke(cr);
}

// Makes a hidden, empty label to lie over the picture. It is exempt from show_all, so the
// constructor's show_all does not reveal it; it appears only by a gtk_widget_show of its own.
GtkWidget* MakeOverLabel(const char* name, GtkAlign valign) {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_widget_set_name(label, name);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(label, valign);
    gtk_widget_set_no_show_all(label, TRUE);
    return label;
}

// White on a dark band, so that a light picture leaves it legible.
void SetBandText(GtkWidget* label, const std::string& text, const char* font) {
    // The printf escapes both arguments, so a "<" or "&" in a subtitle is shown as text and cannot
    // break the markup. The spaces around the text widen the band by one on each side.
    GText markup(g_markup_printf_escaped(
        "<span font_desc=\"%s\" foreground=\"white\" background=\"black\" bgalpha=\"60%%\"> %s </span>", font,
        text.c_str()));
    gtk_label_set_markup(GTK_LABEL(label), markup.get());
}

// Works only once the window is realized, because before that there is no GdkWindow to carry a
// cursor. A null cursor means the inherited one, so that is how the pointer comes back.
void SetPointerShown(GtkWidget* window, bool shown) {
    GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
    if (!gdk) return;
    GdkCursor* cursor = shown ? nullptr : gdk_cursor_new_for_display(gdk_window_get_display(gdk), GDK_BLANK_CURSOR);
    gdk_window_set_cursor(gdk, cursor);
    // The GdkWindow keeps a reference of its own to the cursor, so ours is dropped here.
    if (cursor) g_object_unref(cursor);
}

}  // namespace

// Drawn once off the screen at the screen's size, beside text in the fonts
// the player's window shows (its caption's and bar's, its signs' and
// subtitles', Latin and Hangul): the first film's window then finds the
// styles, the fonts and the memory of a full-screen picture ready, and its
// picture shows as soon as a later film's does.
void PlayerView::WarmUp() {
    GdkScreen* screen = gdk_screen_get_default();
    // A widget can have one parent only, so the root is drawn here only while nobody has placed it
    // yet.
    if (!m_root || !screen || gtk_widget_get_parent(m_root.get())) return;
    const int width = gdk_screen_get_width(screen), height = gdk_screen_get_height(screen);
    GtkWidget* offscreen = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(offscreen), width, height);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(offscreen), column);
    // The root must be visible to be laid out and drawn; what it was before is put back at the
    // end.
    const bool shown = gtk_widget_get_visible(m_root.get());
    gtk_box_pack_start(GTK_BOX(column), m_root.get(), TRUE, TRUE, 0);
    gtk_widget_show(m_root.get());
    constexpr const char* kSample = "재생 Play 0:00 / 1:23:45";
    // The empty entry stands for the theme's own font. The other two must stay the same as the
    // fonts in ShowSubtitle and ShowLabel, or the warm-up prepares fonts that are not used.
    for (const char* font : {"", "Sans Bold 24", "Sans Bold 26"}) {
        GtkWidget* label = gtk_label_new(nullptr);
        if (*font) SetBandText(label, kSample, font);
        else gtk_label_set_text(GTK_LABEL(label), kSample);
        gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
        gtk_widget_show(label);
    }
    gtk_widget_show(column);
    gtk_widget_show(offscreen);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(offscreen, cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The root is taken out before the off-screen window is destroyed, since destroying a
    // container destroys its children too. m_root's reference keeps it alive in between.
    gtk_container_remove(GTK_CONTAINER(column), m_root.get());
    gtk_widget_set_visible(m_root.get(), shown);
    gtk_widget_destroy(offscreen);
}

// Builds the whole widget tree once. The root, the stage and the close control get counted
// references, because they must survive leaving a container; the plain pointers are to widgets
// that their parents keep.
PlayerView::PlayerView(ControlBar::Actions bar, std::function<void()> close)
    : m_bar(std::make_unique<ControlBar>(std::move(bar))) {
    GtkWidget* root = gtk_overlay_new();
    m_root.reset(GTK_WIDGET(g_object_ref_sink(root)));
    gtk_widget_set_name(root, "nilo-player");

    m_column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(root), m_column);

    m_videoArea = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(m_videoArea, "nilo-player-video");
    gtk_widget_set_hexpand(m_videoArea, TRUE);
    gtk_widget_set_vexpand(m_videoArea, TRUE);
    g_signal_connect(m_videoArea, "draw", G_CALLBACK(PaintBlack), nullptr);
    gtk_box_pack_start(GTK_BOX(m_column), m_videoArea, TRUE, TRUE, 0);

    GtkWidget* stage = gtk_overlay_new();
    m_stage.reset(GTK_WIDGET(g_object_ref_sink(stage)));
    gtk_widget_set_name(stage, "nilo-player-stage");
    gtk_widget_set_hexpand(stage, TRUE);
    gtk_widget_set_vexpand(stage, TRUE);
    g_signal_connect(stage, "draw", G_CALLBACK(PaintBlack), nullptr);
    m_subtitle = MakeOverLabel("nilo-player-subtitle", GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(m_subtitle, kSubtitleMargin);
    m_sign = MakeOverLabel("nilo-player-sign", GTK_ALIGN_START);
    gtk_widget_set_margin_top(m_sign, kSubtitleMargin);
    gtk_overlay_add_overlay(GTK_OVERLAY(stage), m_subtitle);
    gtk_overlay_add_overlay(GTK_OVERLAY(stage), m_sign);
    gtk_box_pack_start(GTK_BOX(m_videoArea), stage, TRUE, TRUE, 0);

    gtk_box_pack_start(GTK_BOX(m_column), m_bar->Widget(), FALSE, FALSE, 0);

    m_errorLabel = gtk_label_new(nullptr);
    gtk_widget_set_name(m_errorLabel, "nilo-player-error");
    gtk_label_set_line_wrap(GTK_LABEL(m_errorLabel), TRUE);
    gtk_label_set_justify(GTK_LABEL(m_errorLabel), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(m_errorLabel, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(m_errorLabel, GTK_ALIGN_CENTER);
    gtk_overlay_add_overlay(GTK_OVERLAY(root), m_errorLabel);

    // Made here but given no parent: it is put over the picture each time full screen begins and
    // taken out again when it ends. Its alignment places it in the top corner at the end of the
    // line.
    GtkWidget* closeButton = MakePlayerButton("nilo-player-close", PaintCross, nullptr, std::move(close));
    m_close.reset(GTK_WIDGET(g_object_ref_sink(closeButton)));
    gtk_widget_set_halign(closeButton, GTK_ALIGN_END);
    gtk_widget_set_valign(closeButton, GTK_ALIGN_START);

    // Whoever shows the control shows it whole; the error text and the bar
    // appear only when there is something to say.
    gtk_widget_show_all(m_column);
    // Set after the show_all above, so that a later show_all by the control's owner leaves the
    // error text and the bar as ShowError, HideError and SetTransportVisible last put them.
    gtk_widget_set_no_show_all(m_errorLabel, TRUE);
    gtk_widget_set_no_show_all(m_bar->Widget(), TRUE);

    // The id is kept because the root may outlive this view in someone else's hands, and must then
    // no longer call into it.
    m_unmapHandler = g_signal_connect(root, "unmap", G_CALLBACK(OnUnmap), this);
}

// May run more than once: the destructor calls it again, and everything it handles is zero or null
// by then. The clocks go first, since their callbacks hold plain pointers to this view and its
// labels.
void PlayerView::Shutdown() {
    for (guint* clock : {&m_signClock, &m_controlsClock}) {
        if (*clock) g_source_remove(*clock);
        *clock = 0;
    }
    // Disconnected before the window is destroyed, so that nothing the destruction sets off comes
    // back into a view that is half taken down.
    if (m_fullScreenWindow) g_signal_handlers_disconnect_by_data(m_fullScreenWindow.get(), this);
    m_fullScreenWindow.reset();
    if (m_unmapHandler) g_signal_handler_disconnect(m_root.get(), m_unmapHandler);
    m_unmapHandler = 0;
    m_video.reset();
    // ShowError, HideError, ShowSubtitle and ShowLabel test these pointers, so a call that comes
    // after Shutdown does nothing.
    m_videoArea = m_column = m_subtitle = m_sign = m_errorLabel = m_fullScreenOverlay = nullptr;
    m_close.reset();
    m_stage.reset();
    m_bar.reset();
    m_root.reset();
}

// The first widget stays for the life of the view; a null or a second one is ignored. It becomes
// the main child of the stage, so the subtitle and the sign are drawn above it.
void PlayerView::SetVideo(GtkWidget* video) {
    if (!video || m_video) return;
    m_video.reset(GTK_WIDGET(g_object_ref(video)));
    gtk_widget_set_hexpand(video, TRUE);
    gtk_widget_set_vexpand(video, TRUE);
    gtk_widget_show(video);
    gtk_container_add(GTK_CONTAINER(m_stage.get()), video);
}

void PlayerView::ShowPicture() {
    if (m_video) gtk_widget_show(m_video.get());
}

void PlayerView::HidePicture() {
    if (m_video) gtk_widget_hide(m_video.get());
    // Otherwise the last line of the film would stay over the black stage.
    ShowSubtitle({});
}

void PlayerView::ShowError(const char* detail) {
    if (!m_errorLabel) return;
    std::string text = Utf8(LoadResourceString(IDS_CANNOT_PLAY));
    // A null or empty reason leaves the general sentence alone; otherwise the reason follows after
    // a blank line. It is escaped below, so it may contain any markup characters.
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

void PlayerView::SetTransportVisible(bool visible) {
    // In full screen the wish is only remembered: ShowControls reads it at the next movement, and
    // SetFullScreen applies it on the way back.
    m_barWanted = visible;
    if (!FullScreen() && m_bar) gtk_widget_set_visible(m_bar->Widget(), visible);
}

bool PlayerView::TransportVisible() const { return m_barWanted; }

void PlayerView::ShowState(const ControlBar::State& state) {
    if (m_bar) m_bar->Show(state);
}

void PlayerView::ShowSubtitle(const std::string& text) {
    if (!m_subtitle) return;
    // The label is hidden rather than given empty text, because SetBandText would still draw a
    // dark band around its two spaces.
    if (text.empty()) {
        gtk_widget_hide(m_subtitle);
        return;
    }
    SetBandText(m_subtitle, text, "Sans Bold 24");
    gtk_widget_show(m_subtitle);
}

// Shows the text and starts its time afresh. A sign at 0 ms followed by another at 1000 ms goes at
// 2500 ms, not at 1500, because the first clock is removed.
void PlayerView::ShowLabel(GtkWidget* label, const std::string& text, guint* clock, unsigned ms) {
    if (!label) return;
    SetBandText(label, text, "Sans Bold 26");
    gtk_widget_show(label);
    if (*clock) g_source_remove(*clock);
    // What the timeout needs, as its callback captures nothing. GLib frees it through the destroy
    // function, whether the clock runs out or is removed early.
    struct Hide {
        GtkWidget* label;
        guint* clock;
    };
    *clock = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, +[](gpointer data) -> gboolean {
        auto* hide = static_cast<Hide*>(data);
        *hide->clock = 0;
        gtk_widget_hide(hide->label);
        return G_SOURCE_REMOVE;
    }, new Hide{label, clock}, [](gpointer data) { delete static_cast<Hide*>(data); });
}

void PlayerView::Sign(const std::string& text) { ShowLabel(m_sign, text, &m_signClock, kSignMs); }

// Uses the same label and clock as Sign, so whichever comes later replaces the other, both its
// text and its remaining time.
void PlayerView::Notice(const std::string& text) { ShowLabel(m_sign, text, &m_signClock, kNoticeMs); }

// A child goes from its parent to container, as the main child or over it.
void PlayerView::Move(GtkWidget* child, GtkWidget* container, bool overlay) {
    // Removing the child may drop the last reference to it, as the old parent's can be the only
    // one, so one is held until the new parent has taken it.
    g_object_ref(child);
    if (GtkWidget* parent = gtk_widget_get_parent(child)) gtk_container_remove(GTK_CONTAINER(parent), child);
    // In a box only the stage expands; the bar keeps its natural height. Each is packed at the
    // end, which puts the returning bar under the video area again.
    if (overlay) gtk_overlay_add_overlay(GTK_OVERLAY(container), child);
    else if (GTK_IS_BOX(container)) gtk_box_pack_start(GTK_BOX(container), child, child == m_stage.get(), TRUE, 0);
    else gtk_container_add(GTK_CONTAINER(container), child);
    g_object_unref(child);
}

// Every movement restarts the wait: moved at 0 and again at 2000 ms, the controls go at 5000. The
// close control shows even where the bar is not wanted.
void PlayerView::ShowControls() {
    if (!m_fullScreenWindow) return;
    if (m_barWanted) gtk_widget_show(m_bar->Widget());
    gtk_widget_show(m_close.get());
    SetPointerShown(m_fullScreenWindow.get(), true);
    if (m_controlsClock) g_source_remove(m_controlsClock);
    m_controlsClock = g_timeout_add(kControlsShowMs, +[](gpointer self) -> gboolean {
        auto* view = static_cast<PlayerView*>(self);
        // Cleared before the source ends, so that nobody later removes an id that GLib no longer
        // knows.
        view->m_controlsClock = 0;
        view->HideControls();
        return G_SOURCE_REMOVE;
    }, this);
}

// Nobody moves: nothing covers the picture, not even the pointer.
void PlayerView::HideControls() {
    if (!m_fullScreenWindow) return;
    gtk_widget_hide(m_bar->Widget());
    gtk_widget_hide(m_close.get());
    SetPointerShown(m_fullScreenWindow.get(), false);
}

// Moves the same stage and bar between the two windows instead of making new ones. Nothing happens
// when the state asked for is already there, or without a video widget.
void PlayerView::SetFullScreen(bool on, bool refocus) {
    if (on == bool(m_fullScreenWindow) || !m_video) return;
    // For a root without a parent this returns the root itself, which is no window; the owner is
    // then null.
    GtkWidget* top = gtk_widget_get_toplevel(m_root.get());
    GtkWindow* owner = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    if (!on) {
        if (m_controlsClock) g_source_remove(m_controlsClock);
        m_controlsClock = 0;
        // The stage, the close control and the bar must all be out before the window is reset
        // below, which destroys whatever it still contains.
        Move(m_stage.get(), m_videoArea, false);
        gtk_container_remove(GTK_CONTAINER(m_fullScreenOverlay), m_close.get());
        Move(m_bar->Widget(), m_column, false);
        // Undoes the END alignment that full screen gave the bar.
        gtk_widget_set_valign(m_bar->Widget(), GTK_ALIGN_FILL);
        gtk_widget_set_visible(m_bar->Widget(), m_barWanted);
        g_signal_handlers_disconnect_by_data(m_fullScreenWindow.get(), this);
        m_fullScreenWindow.reset();
        m_fullScreenOverlay = nullptr;
        // Keys go back to the player window.
        if (owner && refocus && gtk_widget_get_mapped(top)) gtk_window_present(owner);
        return;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK itself keeps a toplevel alive, so this pointer ends it with gtk_widget_destroy, not by
    // dropping a reference. From here on FullScreen() is true.
    m_fullScreenWindow.reset(window);
    gtk_widget_set_name(window, "nilo-player-fullscreen");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_drag_dest_unset(window);
    if (owner) gtk_window_set_transient_for(GTK_WINDOW(window), owner);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(PaintBlack), nullptr);
    // GDK delivers only the kinds of event a window has asked for; the handlers below depend on
    // these.
    gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_SCROLL_MASK | GDK_POINTER_MOTION_MASK |
                                      GDK_BUTTON_PRESS_MASK | GDK_TOUCH_MASK);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnFullScreenKey), this);
    g_signal_connect(window, "scroll-event", G_CALLBACK(OnFullScreenScroll), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnFullScreenDelete), this);
    // A move of the mouse or a tap shows the bar and the close control.
    for (const char* moved : {"motion-notify-event", "button-press-event", "touch-event"})
        g_signal_connect(window, moved, G_CALLBACK(OnFullScreenMoved), this);

    m_fullScreenOverlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), m_fullScreenOverlay);
    Move(m_stage.get(), m_fullScreenOverlay, false);
    Move(m_bar->Widget(), m_fullScreenOverlay, true);
    gtk_widget_set_valign(m_bar->Widget(), GTK_ALIGN_END);
    // Full screen begins with the picture uncovered; the bar and the close control wait for the
    // first movement or tap.
    gtk_widget_hide(m_bar->Widget());
    gtk_overlay_add_overlay(GTK_OVERLAY(m_fullScreenOverlay), m_close.get());
    gtk_widget_hide(m_close.get());
    gtk_widget_show(m_fullScreenOverlay);

    // Without a window manager fullscreen() does nothing, so the window is
    // placed over the primary monitor by hand as well.
    GdkDisplay* display = gtk_widget_get_display(m_root.get());
    // There may be no primary monitor; the first one is taken then, and with none at all the
    // window is 640 by 480 at the origin.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 640, 480};
    if (monitor) gdk_monitor_get_geometry(monitor, &area);
    gtk_window_move(GTK_WINDOW(window), area.x, area.y);
    gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
    gtk_window_resize(GTK_WINDOW(window), area.width, area.height);

    gtk_widget_show(window);
    gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
    // Comes after the window is shown, because SetPointerShown does nothing until there is a
    // GdkWindow.
    SetPointerShown(window, false);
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

// A request to close the window only leaves full screen. SetFullScreen destroys the window itself,
// and TRUE keeps GTK from doing so a second time.
gboolean PlayerView::OnFullScreenDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<PlayerView*>(self)->SetFullScreen(false);
    return TRUE;
}

gboolean PlayerView::OnFullScreenMoved(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<PlayerView*>(self)->ShowControls();
    return FALSE;  // the bar's own targets take their clicks
}

}  // namespace nilo::gtk
