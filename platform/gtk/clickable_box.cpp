// A box the pointer clicks as a Windows button is clicked: lit while the
// pointer is over it, pressed while the button is held, and clicked only by a
// press and a release both over it.
#include "platform/gtk/window_parts.h"

#include <utility>

namespace nilo::gtk {

namespace {

// The box's data: looked up at each release, so that taking it away disarms the box.
constexpr char kClicked[] = "nilo-clicked";

struct Clicked {
    std::function<void()> run;
};

bool Inside(GtkWidget* widget, const GdkEventButton* event) {
    return event->x >= 0 && event->y >= 0 && event->x < gtk_widget_get_allocated_width(widget) &&
           event->y < gtk_widget_get_allocated_height(widget);
}

gboolean OnCrossing(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
    if (event->type == GDK_ENTER_NOTIFY) gtk_widget_set_state_flags(widget, GTK_STATE_FLAG_PRELIGHT, FALSE);
    else gtk_widget_unset_state_flags(widget, GtkStateFlags(GTK_STATE_FLAG_PRELIGHT | GTK_STATE_FLAG_ACTIVE));
    gtk_widget_queue_draw(widget);
    return FALSE;
}

gboolean OnPress(GtkWidget* widget, GdkEventButton* event, gpointer) {
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    gtk_widget_set_state_flags(widget, GTK_STATE_FLAG_ACTIVE, FALSE);
    gtk_widget_queue_draw(widget);
    return TRUE;
}

gboolean OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer) {
    if (event->button != 1) return FALSE;
    const bool pressed = gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_ACTIVE;
    gtk_widget_unset_state_flags(widget, GTK_STATE_FLAG_ACTIVE);
    gtk_widget_queue_draw(widget);
    auto* clicked = static_cast<Clicked*>(g_object_get_data(G_OBJECT(widget), kClicked));
    if (pressed && Inside(widget, event) && clicked && clicked->run) clicked->run();
    return TRUE;
}

}  // namespace

void MakeClickable(GtkWidget* box, std::function<void()> clicked) {
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                   GDK_LEAVE_NOTIFY_MASK);
    // Owned by the box: it goes with the box, or when the click is taken away.
    g_object_set_data_full(G_OBJECT(box), kClicked, new Clicked{std::move(clicked)},
                           [](gpointer p) { delete static_cast<Clicked*>(p); });
    g_signal_connect(box, "enter-notify-event", G_CALLBACK(OnCrossing), nullptr);
    g_signal_connect(box, "leave-notify-event", G_CALLBACK(OnCrossing), nullptr);
    g_signal_connect(box, "button-press-event", G_CALLBACK(OnPress), nullptr);
    g_signal_connect(box, "button-release-event", G_CALLBACK(OnRelease), nullptr);
}

void TakeClickAway(GtkWidget* box) { g_object_set_data(G_OBJECT(box), kClicked, nullptr); }

}  // namespace nilo::gtk
