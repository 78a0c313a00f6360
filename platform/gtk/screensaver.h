// Keeps a desktop's screen from blanking while a widget is on the screen.
#pragma once

#include "platform/gtk/glib_ptr.h"

#include <gtk/gtk.h>

#include <memory>

namespace nilo::gtk {

// From the moment the widget is mapped until it is unmapped (or this object
// goes), the session's screensaver is asked not to start: through the
// desktop's org.freedesktop.ScreenSaver interface, or GNOME's session
// manager where that is missing. Without a session bus, or with neither
// service on it, nothing happens: the kiosk session turns blanking off for
// the whole X server instead.
class ScreenSaverInhibitor {
public:
    explicit ScreenSaverInhibitor(GtkWidget* widget);
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    struct Session;

private:
    GPtr<GtkWidget> m_widget;
    gulong m_mapHandler = 0;
    gulong m_unmapHandler = 0;
    // Shared with the replies still on their way.
    std::shared_ptr<Session> m_session;
};

}  // namespace nilo::gtk
