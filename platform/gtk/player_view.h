// What the media player shows: the stage (the film's picture, with its
// subtitles and the short signs of what a key did over it), the control bar
// under it, the "cannot play" text over both, and the full-screen window
// the stage moves into, where the bar and a close control show over the
// picture only while the mouse moves or the screen is tapped.
#pragma once

#include "platform/gtk/control_bar.h"
#include "platform/gtk/glib_ptr.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace nilo::gtk {

class PlayerView {
public:
    // bar: what the control bar's targets do; close: the full-screen close
    // control, which closes the player as its window's close box does.
    PlayerView(ControlBar::Actions bar, std::function<void()> close);
    ~PlayerView() { Shutdown(); }
    PlayerView(const PlayerView&) = delete;
    PlayerView& operator=(const PlayerView&) = delete;

    GtkWidget* Widget() const { return m_root.get(); }
    // Lets go of every widget; the root stays with whoever else holds it.
    void Shutdown();
    // Lays the view out and draws it once off the screen, before it has a
    // window of its own (see the .cpp).
    void WarmUp();

    // Takes the widget the pictures are shown in.
    void SetVideo(GtkWidget* video);
    // The picture's widget shows; without media the stage is plain black.
    void ShowPicture();
    void HidePicture();
    // The "cannot play" text, with the reason under it when there is one.
    void ShowError(const char* detail);
    void HideError();

    void SetTransportVisible(bool visible);
    bool TransportVisible() const;
    void ShowState(const ControlBar::State& state);

    // The subtitle line over the lower part of the picture; empty: none.
    void ShowSubtitle(const std::string& text);
    // A short sign of what a key or the bar did, over the picture for a
    // moment; a notice stays a little longer.
    void Sign(const std::string& text);
    void Notice(const std::string& text);

    // Only with a video widget; leaving gives the keys back to the player's
    // window when refocus is set.
    void SetFullScreen(bool on, bool refocus = true);
    bool FullScreen() const { return bool(m_fullScreenWindow); }

private:
    struct WindowDestroy {
        void operator()(GtkWidget* window) const { gtk_widget_destroy(window); }
    };

    void Move(GtkWidget* child, GtkWidget* container, bool overlay);
    void ShowControls();
    void HideControls();
    void ShowLabel(GtkWidget* label, const std::string& text, guint* clock, unsigned ms);

    static void OnUnmap(GtkWidget*, gpointer self);
    static gboolean OnFullScreenKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean OnFullScreenScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean OnFullScreenDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnFullScreenMoved(GtkWidget*, GdkEvent*, gpointer self);

    // The root holds the video area (black, with the stage), the control bar
    // under it, and the error text over both.
    GPtr<GtkWidget> m_root;
    GtkWidget* m_column = nullptr;
    GtkWidget* m_videoArea = nullptr;
    GPtr<GtkWidget> m_stage;  // moves into the full-screen window and back
    GtkWidget* m_subtitle = nullptr;
    GtkWidget* m_sign = nullptr;
    GtkWidget* m_errorLabel = nullptr;
    GPtr<GtkWidget> m_close;  // the full-screen close control
    GPtr<GtkWidget> m_video;
    std::unique_ptr<ControlBar> m_bar;
    bool m_barWanted = true;  // uiMode shows the bar ("full", the control's own)
    std::unique_ptr<GtkWidget, WindowDestroy> m_fullScreenWindow;
    GtkWidget* m_fullScreenOverlay = nullptr;
    gulong m_unmapHandler = 0;
    guint m_signClock = 0;
    guint m_controlsClock = 0;
};

}  // namespace nilo::gtk
