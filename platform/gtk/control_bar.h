// The player's control bar for the mouse and a touch screen, drawn by the
// player itself in the kiosk's colours: play and pause, the seek bar (a
// click or a drag, with the time under the pointer), the time, mute and the
// volume, full screen on and off. Every target is at least 48 pixels. It
// only tells its owner what the viewer did; the owner shows what came of it.
#pragma once

#include "platform/gtk/glib_ptr.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace nilo::gtk {

// The side of a button and the height of the bar.
constexpr int kTargetSize = 48;

class ControlBar {
public:
    struct Actions {
        std::function<void()> playPause;
        std::function<void(double seconds)> seek;
        std::function<void(int volume)> volume;
        std::function<void()> mute;
        std::function<void()> fullScreen;
    };
    // What the bar shows.
    struct State {
        double position = 0, duration = 0;
        bool playing = false;
        int volume = 50;
        bool muted = false;
        bool fullScreen = false;
    };

    explicit ControlBar(Actions actions);
    ~ControlBar();
    ControlBar(const ControlBar&) = delete;
    ControlBar& operator=(const ControlBar&) = delete;

    GtkWidget* Widget() const { return m_bar.get(); }
    void Show(const State& state);
    const State& Shown() const { return m_state; }

private:
    struct Parts;
    GPtr<GtkWidget> m_bar;
    std::unique_ptr<Parts> m_parts;
    Actions m_actions;
    State m_state;
};

// A time as the bar shows it: 01:05, or 1:02:03 past an hour.
std::string ClockText(double seconds);

// A button of the player's own: one picture, a click (a press and a release
// over it, as on Windows) runs clicked.
GtkWidget* MakePlayerButton(const char* name, void (*paint)(cairo_t* cr, double size, gpointer data),
                            gpointer data, std::function<void()> clicked);

}  // namespace nilo::gtk
