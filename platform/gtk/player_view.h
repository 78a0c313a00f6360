// What the media player shows: the video area with the sink's widget, the
// transport bar under it (time and progress), the "cannot play" text over
// both, and the full-screen window the video moves into.
#pragma once

#include "platform/gtk/glib_ptr.h"

#include <gtk/gtk.h>

#include <memory>

namespace nilo::gtk {

class PlayerView {
public:
    PlayerView();
    ~PlayerView() { Shutdown(); }
    PlayerView(const PlayerView&) = delete;
    PlayerView& operator=(const PlayerView&) = delete;

    GtkWidget* Widget() const { return m_root.get(); }
    // Lets go of every widget; the root stays with whoever else holds it.
    void Shutdown();

    // Takes the widget the video sink draws into; null leaves the area black.
    void SetVideo(GtkWidget* video);
    // The sink keeps its last frame; without media the area is plain black.
    void ShowPicture();
    void HidePicture();
    // The "cannot play" text, with the reason under it when there is one.
    void ShowError(const char* detail);
    void HideError();

    void SetTransportVisible(bool visible);
    bool TransportVisible() const;
    void ShowTime(double position, double duration);

    // Only with a video widget; leaving gives the keys back to the player's
    // window when refocus is set.
    void SetFullScreen(bool on, bool refocus = true);
    bool FullScreen() const { return bool(m_fullScreenWindow); }

private:
    struct WindowDestroy {
        void operator()(GtkWidget* window) const { gtk_widget_destroy(window); }
    };

    void MoveVideoTo(GtkWidget* container);

    static void OnUnmap(GtkWidget*, gpointer self);
    static gboolean OnFullScreenKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean OnFullScreenScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean OnFullScreenDelete(GtkWidget*, GdkEvent*, gpointer self);

    // The root holds the video area (black, with the sink's widget), the
    // transport bar under it, and the error text over both.
    GPtr<GtkWidget> m_root;
    GtkWidget* m_videoArea = nullptr;
    GtkWidget* m_bar = nullptr;
    GtkWidget* m_timeLabel = nullptr;
    GtkWidget* m_progress = nullptr;
    GtkWidget* m_errorLabel = nullptr;
    GPtr<GtkWidget> m_video;
    std::unique_ptr<GtkWidget, WindowDestroy> m_fullScreenWindow;
    gulong m_unmapHandler = 0;
};

}  // namespace nilo::gtk
