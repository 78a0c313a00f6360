// The layer's own headers before GLib's, whose TRUE and FALSE are macros.
#include "platform/gtk/window_parts.h"
#include "platform/gtk/control_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace nilo::gtk {

namespace {

constexpr double kMargin = 12;     // the seek bar's and the volume's ends
constexpr double kTrackHeight = 6;
// The knob's radius. It is below kMargin, so at either end of the track the knob still stops 4
// pixels short of the widget's edge.
constexpr double kKnob = 8;
// Less the two margins this leaves a track of 108 pixels, a little over one for each step of the
// volume.
constexpr int kVolumeWidth = 132;

void SetBarColour(cairo_t* cr) { cairo_set_source_rgb(cr, 0.13, 0.13, 0.16); }

}  // namespace

// Fractions are cut off, and hours appear only from 3600 seconds: 75.9 gives "01:15", 3725 gives
// "1:02:05". Negative, infinite and NaN times count as 0; the finite test comes first because
// converting such values to long is undefined.
std::string ClockText(double seconds) {
    const long total = std::isfinite(seconds) && seconds > 0 ? long(seconds) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
    return text;
}

namespace {

double Width(GtkWidget* widget) { return gtk_widget_get_allocated_width(widget); }
double Height(GtkWidget* widget) { return gtk_widget_get_allocated_height(widget); }

// Where x falls along a track from kMargin to width - kMargin, as 0 to 1.
double Share(GtkWidget* widget, double x) {
    // In a widget 224 wide the track is 200 long: x 62 gives 0.25, x 5 gives 0. A widget no wider
    // than its margins gives 0 instead of a division by zero.
    const double length = Width(widget) - 2 * kMargin;
    return length > 0 ? std::clamp((x - kMargin) / length, 0.0, 1.0) : 0.0;
}

// The reverse of Share: in a widget 224 wide, share 0.25 puts the knob at 12 + 50 = 62. The share
// must already be within 0 to 1, since it is not clamped here; y is the middle of the track.
void PaintTrack(cairo_t* cr, GtkWidget* widget, double share, double y) {
    const double length = std::max(0.0, Width(widget) - 2 * kMargin);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.4);
    cairo_rectangle(cr, kMargin, y - kTrackHeight / 2, length, kTrackHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
    cairo_rectangle(cr, kMargin, y - kTrackHeight / 2, length * share, kTrackHeight);
    cairo_fill(cr);
    cairo_arc(cr, kMargin + length * share, y, kKnob, 0, 2 * M_PI);
    cairo_fill(cr);
}

void PaintText(cairo_t* cr, const std::string& text, double centreX, double centreY, double within) {
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Centred on centreX but kept 2 pixels inside both edges: text 40 wide within 200 starts at 2
    // for centreX 10 and at 158 for centreX 195. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp does not allow, when the text is wider than the space.
    const double x = std::clamp(centreX - extents.width / 2, 2.0, std::max(2.0, within - extents.width - 2));
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, x, centreY + extents.height / 2);
    cairo_show_text(cr, text.c_str());
}

gboolean OnButtonDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
    // The painter and its data are the ones MakePlayerButton stored under these two keys; the cast
    // must name the same signature it was given there.
    auto paint = reinterpret_cast<void (*)(cairo_t*, double, gpointer)>(g_object_get_data(G_OBJECT(widget), "paint"));
    SetBarColour(cr);
    cairo_paint(cr);
    if (gtk_widget_get_state_flags(widget) & (GTK_STATE_FLAG_PRELIGHT | GTK_STATE_FLAG_ACTIVE)) {
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.3);
        cairo_paint(cr);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The painter starts with white as its colour and gets the shorter side as the size of its
    // square.
    if (paint) paint(cr, std::min(Width(widget), Height(widget)), g_object_get_data(G_OBJECT(widget), "data"));
    return TRUE;
}

// ---- the pictures of the buttons ------------------------------------------------

void PaintPlayPause(cairo_t* cr, double size, gpointer data) {
    // The flag is read afresh at each draw, so a change needs only a redraw of the button.
    const bool playing = *static_cast<const bool*>(data);
    const double c = size / 2, r = size * 0.22;
    if (playing) {
        // At size 100 the bars run from 32.4 to 44.5 and from 55.5 to 67.6, evenly about the
        // middle at 50.
        cairo_rectangle(cr, c - r * 0.8, c - r, r * 0.55, 2 * r);
        cairo_rectangle(cr, c + r * 0.25, c - r, r * 0.55, 2 * r);
    } else {
        cairo_move_to(cr, c - r * 0.7, c - r);
        cairo_line_to(cr, c + r, c);
        cairo_line_to(cr, c - r * 0.7, c + r);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
}

void PaintSpeaker(cairo_t* cr, double size, gpointer data) {
    const bool muted = *static_cast<const bool*>(data);
    const double c = size / 2, r = size * 0.2;
    cairo_move_to(cr, c - r * 1.2, c - r * 0.45);
    cairo_line_to(cr, c - r * 0.5, c - r * 0.45);
    cairo_line_to(cr, c + r * 0.2, c - r);
    cairo_line_to(cr, c + r * 0.2, c + r);
    cairo_line_to(cr, c - r * 0.5, c + r * 0.45);
    cairo_line_to(cr, c - r * 1.2, c + r * 0.45);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 2);
    if (muted) {
        cairo_move_to(cr, c + r * 0.5, c - r * 0.5);
        cairo_line_to(cr, c + r * 1.3, c + r * 0.5);
        cairo_move_to(cr, c + r * 1.3, c - r * 0.5);
        cairo_line_to(cr, c + r * 0.5, c + r * 0.5);
    } else {
        // Angle 0 points right, so each wave spans 45 degrees above and below the horizontal.
        cairo_arc(cr, c + r * 0.2, c, r * 0.8, -M_PI / 4, M_PI / 4);
        // Without a new sub-path cairo would join the end of the first arc to the start of the
        // second with a line.
        cairo_new_sub_path(cr);
        cairo_arc(cr, c + r * 0.2, c, r * 1.3, -M_PI / 4, M_PI / 4);
    }
    cairo_stroke(cr);
}

// Four corners: at the corners, to enter full screen; about the middle,
// pointing out, to leave it.
void PaintFullScreen(cairo_t* cr, double size, gpointer data) {
    const bool on = *static_cast<const bool*>(data);
    const double c = size / 2, r = size * 0.22, l = r * 0.7;
    cairo_set_line_width(cr, 2.5);
    // The signs pick the corner: -1, -1 is the top left, since y grows downwards.
    for (int sx : {-1, 1}) {
        for (int sy : {-1, 1}) {
            if (!on) {
                // At size 100 the top left corner sits at 28, 28, with arms 15.4 long running
                // inwards to 43.4.
                const double x = c + sx * r, y = c + sy * r;
                cairo_move_to(cr, x, y - sy * l);
                cairo_line_to(cr, x, y);
                cairo_line_to(cr, x - sx * l, y);
            } else {
                // Here the corner sits near the middle, at 42.3, 42.3 for the top left, and its
                // arms run outwards to 26.9.
                const double x = c + sx * r * 0.35, y = c + sy * r * 0.35;
                cairo_move_to(cr, x, y + sy * l);
                cairo_line_to(cr, x, y);
                cairo_line_to(cr, x + sx * l, y);
            }
        }
    }
    cairo_stroke(cr);
}

}  // namespace

// The button keeps the data pointer, not a copy, so what it points at must stay valid for as long
// as the button can be drawn. The click goes to MakeClickable, and TakeClickAway can disarm it
// later. The widget returned is still floating.
GtkWidget* MakePlayerButton(const char* name, void (*paint)(cairo_t*, double, gpointer), gpointer data,
                            std::function<void()> clicked) {
    GtkWidget* button = gtk_drawing_area_new();
    gtk_widget_set_name(button, name);
    gtk_widget_set_size_request(button, kTargetSize, kTargetSize);
    g_object_set_data(G_OBJECT(button), "paint", reinterpret_cast<gpointer>(paint));
    g_object_set_data(G_OBJECT(button), "data", data);
    g_signal_connect(button, "draw", G_CALLBACK(OnButtonDraw), nullptr);
    MakeClickable(button, std::move(clicked));
    return button;
}

// The widgets and the pointer's state, held apart from the header. Its address is the user data of
// the tracks' handlers, which reach the shown state and the actions through owner. The two tracks
// differ: seeking waits for the release, while the volume is reported at the press and at each
// move.
struct ControlBar::Parts {
    ControlBar* owner = nullptr;
    GtkWidget* play = nullptr;
    GtkWidget* seek = nullptr;
    GtkWidget* time = nullptr;
    GtkWidget* mute = nullptr;
    GtkWidget* volume = nullptr;
    GtkWidget* fullScreen = nullptr;
    // Show copies these from the state; the buttons hold pointers to them.
    bool playing = false, muted = false, full = false;  // what the buttons draw
    // The seek bar: the pointer over it, and a drag under way.
    double hoverX = -1;
    bool dragging = false;
    // Holds a meaningful value only while dragging is set.
    double dragShare = 0;
    bool settingVolume = false;

    // During a drag the pointer decides, so progress arriving through Show does not pull the knob
    // back. Otherwise position 30 of 120 gives 0.25, and an unknown duration of 0 gives 0.
    double SeekShare() const {
        if (dragging) return dragShare;
        const auto& s = owner->m_state;
        return s.duration > 0 ? std::clamp(s.position / s.duration, 0.0, 1.0) : 0.0;
    }

    static gboolean OnSeekDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
        auto* parts = static_cast<Parts*>(data);
        SetBarColour(cr);
        cairo_paint(cr);
        const double y = Height(widget) * 0.62;
        PaintTrack(cr, widget, parts->SeekShare(), y);
        // The time under the pointer, above it.
        const double duration = parts->owner->m_state.duration;
        // In a drag the label follows the clamped share, so it stays with the knob when the
        // pointer runs past an end. Otherwise it follows the pointer, and a hoverX of -1 hides it.
        const double x = parts->dragging ? kMargin + parts->dragShare * (Width(widget) - 2 * kMargin) : parts->hoverX;
        if (x >= 0 && duration > 0)
            PaintText(cr, ClockText(Share(widget, x) * duration), x, Height(widget) * 0.25, Width(widget));
        return TRUE;
    }
    static gboolean OnSeekPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
        auto* parts = static_cast<Parts*>(data);
        // GDK reports a double click as a further event of another type, which must not start a
        // drag. Without a duration there is nowhere to seek to.
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS || parts->owner->m_state.duration <= 0) return TRUE;
        parts->dragging = true;
        parts->dragShare = Share(widget, event->x);
        gtk_widget_queue_draw(widget);
        return TRUE;
    }
    static gboolean OnSeekMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
        auto* parts = static_cast<Parts*>(data);
        // Kept up to date during a drag too, so that the label has the right place once the drag
        // ends.
        parts->hoverX = event->x;
        if (parts->dragging) parts->dragShare = Share(widget, event->x);
        gtk_widget_queue_draw(widget);
        return TRUE;
    }
    static gboolean OnSeekRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
        auto* parts = static_cast<Parts*>(data);
        if (event->button != 1 || !parts->dragging) return TRUE;
        // Cleared before the action runs: a Show called from it then draws the position it
        // reports, not the old drag.
        parts->dragging = false;
        // Taken from where the button came up: in a bar 224 wide, x 62 of a 120 second film gives
        // 30 seconds.
        const double seconds = Share(widget, event->x) * parts->owner->m_state.duration;
        gtk_widget_queue_draw(widget);
        if (parts->owner->m_actions.seek) parts->owner->m_actions.seek(seconds);
        return TRUE;
    }
    static gboolean OnSeekLeave(GtkWidget* widget, GdkEventCrossing*, gpointer data) {
        // Only the label goes; a drag under way continues until its release.
        static_cast<Parts*>(data)->hoverX = -1;
        gtk_widget_queue_draw(widget);
        return FALSE;
    }

    static gboolean OnVolumeDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
        auto* parts = static_cast<Parts*>(data);
        SetBarColour(cr);
        cairo_paint(cr);
        // The state's volume runs from 0 to 100, PaintTrack's share from 0 to 1.
        PaintTrack(cr, widget, parts->owner->m_state.volume / 100.0, Height(widget) / 2);
        return TRUE;
    }
    // Only reports the volume wanted: the knob stays where it is until Show brings a state with
    // the new value. At the width of 132, x 40 is 28 / 108 along the track and rounds to 26.
    void SetVolumeAt(GtkWidget* widget, double x) {
        const int volume = int(std::lround(Share(widget, x) * 100));
        if (owner->m_actions.volume) owner->m_actions.volume(volume);
    }
    static gboolean OnVolumePress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
        auto* parts = static_cast<Parts*>(data);
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return TRUE;
        parts->settingVolume = true;
        parts->SetVolumeAt(widget, event->x);
        return TRUE;
    }
    static gboolean OnVolumeMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
        auto* parts = static_cast<Parts*>(data);
        // Motion also arrives with no button held, and then must change nothing.
        if (parts->settingVolume) parts->SetVolumeAt(widget, event->x);
        return TRUE;
    }
    static gboolean OnVolumeRelease(GtkWidget*, GdkEventButton*, gpointer data) {
        static_cast<Parts*>(data)->settingVolume = false;
        return TRUE;
    }
};

namespace {
// All four handlers get the same parts pointer, which is what lets the destructor remove them by
// it. A drawing area receives no pointer events unless it asks for them.
GtkWidget* MakeTrack(const char* name, int width, gpointer parts, GCallback draw, GCallback press, GCallback motion,
                     GCallback release) {
    GtkWidget* track = gtk_drawing_area_new();
    gtk_widget_set_name(track, name);
    gtk_widget_set_size_request(track, width, kTargetSize);
    gtk_widget_add_events(track, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(track, "draw", draw, parts);
    g_signal_connect(track, "button-press-event", press, parts);
    g_signal_connect(track, "motion-notify-event", motion, parts);
    g_signal_connect(track, "button-release-event", release, parts);
    return track;
}
}  // namespace

ControlBar::ControlBar(Actions actions) : m_parts(std::make_unique<Parts>()), m_actions(std::move(actions)) {
    Parts& p = *m_parts;
    // Set before any handler is connected, since they go through owner unchecked.
    p.owner = this;
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The new box has a floating reference; sinking it gives m_bar one of its own, apart from that
    // of a container the bar is put in later.
    m_bar.reset(GTK_WIDGET(g_object_ref_sink(bar)));
    gtk_widget_set_name(bar, "nilo-player-transport");
    gtk_widget_set_size_request(bar, -1, kTargetSize);
    gtk_widget_set_app_paintable(bar, TRUE);
    // Returning FALSE lets the box go on to draw its children over the background. The plus turns
    // the lambda into a plain function pointer, which G_CALLBACK can cast.
    g_signal_connect(bar, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                         SetBarColour(cr);
                         cairo_paint(cr);
                         return FALSE;
                     }),
                     nullptr);

    // The click looks the action up when it runs and does nothing if none was given. It captures
    // this, so the destructor has to take it away.
    p.play = MakePlayerButton("nilo-bar-play", PaintPlayPause, &p.playing, [this] {
        if (m_actions.playPause) m_actions.playPause();
    });
    p.seek = MakeTrack("nilo-player-progress", -1, &p, G_CALLBACK(Parts::OnSeekDraw), G_CALLBACK(Parts::OnSeekPress),
                       G_CALLBACK(Parts::OnSeekMotion), G_CALLBACK(Parts::OnSeekRelease));
    g_signal_connect(p.seek, "leave-notify-event", G_CALLBACK(Parts::OnSeekLeave), &p);
    gtk_widget_set_hexpand(p.seek, TRUE);
    p.time = gtk_label_new(nullptr);
    gtk_widget_set_name(p.time, "nilo-player-time");
    gtk_widget_set_margin_start(p.time, 8);
    gtk_widget_set_margin_end(p.time, 8);
    p.mute = MakePlayerButton("nilo-bar-mute", PaintSpeaker, &p.muted, [this] {
        if (m_actions.mute) m_actions.mute();
    });
    p.volume = MakeTrack("nilo-bar-volume", kVolumeWidth, &p, G_CALLBACK(Parts::OnVolumeDraw),
                         G_CALLBACK(Parts::OnVolumePress), G_CALLBACK(Parts::OnVolumeMotion),
                         G_CALLBACK(Parts::OnVolumeRelease));
    p.fullScreen = MakePlayerButton("nilo-bar-fullscreen", PaintFullScreen, &p.full, [this] {
        if (m_actions.fullScreen) m_actions.fullScreen();
    });
    // Only the seek bar expands and fills, so it takes all the width the others leave.
    for (GtkWidget* part : {p.play, p.seek, p.time, p.mute, p.volume, p.fullScreen})
        gtk_box_pack_start(GTK_BOX(bar), part, part == p.seek, part == p.seek, 0);
    gtk_widget_show_all(bar);
    // Fills the time label and the flags from a default state, so the bar can be shown before its
    // first report.
    Show(State{});
}

ControlBar::~ControlBar() {
    // The parts' handlers reach this object: none may run once it goes.
    Parts& p = *m_parts;
    // These handlers were connected with &p as their data, so one call for each track removes them
    // all, the draw and leave handlers included.
    for (GtkWidget* part : {p.seek, p.volume}) g_signal_handlers_disconnect_by_data(part, &p);
    // The clicks were not connected with that data; MakeClickable looks its function up at each
    // release, so removing the function is enough.
    for (GtkWidget* button : {p.play, p.mute, p.fullScreen}) TakeClickAway(button);
}

// The one way the bar's display changes: the actions only ask, and whoever carries them out must
// call this with the result. The tracks read m_state, the buttons their flags and the label its
// text, so all three are updated before the redraw.
void ControlBar::Show(const State& state) {
    m_state = state;
    Parts& p = *m_parts;
    p.playing = state.playing;
    p.muted = state.muted;
    p.full = state.fullScreen;
    // Position 75 of 3725 reads "01:15 / 1:02:05".
    const std::string text = ClockText(state.position) + " / " + ClockText(state.duration);
    GText markup(g_markup_printf_escaped("<span foreground=\"white\">%s</span>", text.c_str()));
    gtk_label_set_markup(GTK_LABEL(p.time), markup.get());
    // The label is not in this list, as setting its markup already redraws it.
    for (GtkWidget* part : {p.play, p.seek, p.mute, p.volume, p.fullScreen}) gtk_widget_queue_draw(part);
}

}  // namespace nilo::gtk
