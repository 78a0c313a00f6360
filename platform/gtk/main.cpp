// nilo-vod's entry point: GTK comes up, then the application object runs.
#include "platform/gtk/gtk_peer.h"
#include "platform/service_manager.h"
#include "platform/window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

namespace {

// SIGTERM, SIGINT and SIGHUP end the kiosk as the posted quit message of F9
// does: the modal loop ends, the player's media is closed and the windows
// are destroyed before the program exits.
// The service manager's watchdog is fed from the main loop itself: a kiosk
// whose loop stalls stops feeding it and is restarted.
gboolean OnWatchdog(gpointer) {
    nilo::NotifyServiceAlive();
    return G_SOURCE_CONTINUE;
}

// SIGUSR2: the service's reload. The kiosk starts again at the next visitor
// boundary rather than at once. (Not SIGUSR1: the engine's JavaScript
// collector takes that one to stop its own threads.)
gboolean OnRestartSignal(gpointer) {
    if (nilo::CWinApp* app = nilo::AfxGetApp())
        if (nilo::CWnd* main = app->m_pMainWnd) main->PostMessage(nilo::WM_SERVICE_RESTART, 0, 0);
    return G_SOURCE_CONTINUE;
}

gboolean OnEndSignal(gpointer) {
    if (nilo::CWinApp* app = nilo::AfxGetApp())
        if (nilo::CWnd* main = app->m_pMainWnd) main->PostMessage(nilo::WM_QUIT, 0, 0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything starts a process of its own.
    nilo::AdoptServiceManager();
    // X11 only, through XWayland on a Wayland desktop: there the program
    // places its windows itself. The browser's processes inherit it.
    g_setenv("GDK_BACKEND", "x11", TRUE);
    // Nothing of the kiosk draws with OpenGL (the page is drawn without
    // acceleration, the video with cairo from the media process's pictures),
    // and probing for it when the display opens loads the whole GL driver: a
    // tenth of the start-up.
    g_setenv("GDK_GL", "disable", TRUE);
    // What a visitor chooses in GTK's own dialogs (the emoji chooser's recent
    // emoji, the colour chooser's custom colours) stays in memory, never in a
    // user's settings on disk for the next visitor.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    if (!gtk_init_check(&argc, &argv)) return 1;
    // A public seat keeps no list of the files its visitors opened.
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    // A steady caret: a blinking one redraws the portal's search field, in
    // the page's process and the kiosk's, twice a second all day at a seat
    // nobody uses (the page's engine never stops it, as GTK's own fields do).
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, OnEndSignal, nullptr);
    g_unix_signal_add(SIGUSR2, OnRestartSignal, nullptr);
    nilo::gtk::WatchInput();
    if (const uint64_t period = nilo::ServiceWatchdogPeriod()) g_timeout_add(guint(period), OnWatchdog, nullptr);
    nilo::CWinApp* app = nilo::AfxGetApp();
    if (!app) return 1;
    app->InitInstance();
    return 0;
}
