// The GTK backend's entry points: windows and controls made for CWnds, the
// loop that runs the message queue with GLib's main context, window timers as
// GLib timeouts, message boxes, screen metrics and the start-up services.
#include "platform/control_contract.h"
#include "platform/gtk/window_parts.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/utf8_text.h"
#include "platform/resources.h"
#include "platform/code_page.h"

#include <algorithm>
#include <map>

namespace nilo::backend {

using gtk::GtkPeer;

// A child window of a kind not listed here gets no peer: the null return comes before
// AttachToParent, so callers must expect it.
std::unique_ptr<WindowPeer> CreateWindowPeer(CWnd& wnd) {
    std::unique_ptr<GtkPeer> peer;
    switch (wnd.Kind()) {
    case WindowKind::Button:
    case WindowKind::BitmapButton: peer = gtk::CreateButtonPeer(wnd); break;
    case WindowKind::Static: peer = gtk::CreateStaticPeer(wnd); break;
    default:
        if (wnd.GetStyle() & WS_CHILD) return nullptr;
        peer = gtk::CreateTopLevelPeer(wnd);
        break;
    }
    peer->AttachToParent();
    return peer;
}

// Null for a class id that is neither the browser's nor the player's, hence the check before
// attaching.
std::unique_ptr<WindowPeer> CreateControlPeer(CWnd& wnd, const CLSID& clsid) {
    std::unique_ptr<GtkPeer> peer;
    if (clsid == webbrowser::ClassId()) peer = gtk::CreateBrowserPeer(wnd);
    else if (clsid == mediaplayer::ClassId()) peer = gtk::CreatePlayerPeer(wnd);
    if (peer) peer->AttachToParent();
    return peer;
}

// The end is tested before every message, so nothing more is handled once it holds. GLib gets its
// turn only when PumpMessage returns false; the iteration then sleeps until a source is ready or
// WakeLoop is called.
void RunLoop(const std::function<bool()>& ended) {
    while (!ended()) {
        if (PumpMessage()) continue;
        g_main_context_iteration(nullptr, TRUE);
    }
}

// A wake-up that comes just before the loop blocks is not lost: the next iteration returns at
// once.
void WakeLoop() { g_main_context_wakeup(nullptr); }

namespace {
// Ordered by window, then id, so two windows may use the same id.
struct TimerKey {
    CWnd* wnd;
    UINT_PTR id;
    bool operator<(const TimerKey& o) const { return wnd != o.wnd ? wnd < o.wnd : id < o.id; }
};
std::map<TimerKey, guint>& Timers() {
    static std::map<TimerKey, guint> timers;
    return timers;
}
gboolean OnTimer(gpointer data) {
    const TimerKey key = *static_cast<TimerKey*>(data);  // the handler may kill this timer
    DeliverMessage(MSG{key.wnd, WM_TIMER, key.id, 0});
    // Keeps the timer periodic; a source that the handler has removed is not revived by it.
    return G_SOURCE_CONTINUE;
}
}  // namespace

// An id already in use is replaced, not doubled. An elapse of 0 becomes 10.
bool SetTimer(CWnd& wnd, UINT_PTR id, UINT elapse) {
    KillTimer(wnd, id);
    // Windows keeps a timer's period between 10 ms and about 24.8 days.
    UINT period = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    auto* key = new TimerKey{&wnd, id};  // owned by the GLib source, freed by its destroy notify
    // The map keeps its own copy of the key, which stays valid after the source has freed the
    // other.
    Timers()[*key] = g_timeout_add_full(G_PRIORITY_DEFAULT, period, OnTimer, key,
                                        [](gpointer p) { delete static_cast<TimerKey*>(p); });
    return true;
}

bool KillTimer(CWnd& wnd, UINT_PTR id) {
    auto it = Timers().find(TimerKey{&wnd, id});
    if (it == Timers().end()) return false;
    g_source_remove(it->second);
    Timers().erase(it);
    return true;
}

// Keys hold bare window pointers that OnTimer delivers to, so a window's timers must be gone
// before it is. erase() returns the next entry, which keeps the walk valid.
void KillTimers(CWnd& wnd) {
    for (auto it = Timers().begin(); it != Timers().end();) {
        if (it->first.wnd == &wnd) {
            g_source_remove(it->second);
            it = Timers().erase(it);
        } else {
            ++it;
        }
    }
}

// The flags are ignored: it is an error box with OK, and closing it any other way also gives IDOK.
// The "%s" keeps percent signs in the text from being read as formats.
int MessageBox(const std::u16string& text, UINT) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                            ToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), ToUtf8(LoadResourceString(IDS_APP_TITLE)).c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return IDOK;
}

int GetSystemMetrics(int index) {
    // Answered before the display is asked for, so icon sizes do not depend on one.
    if (index == SM_CXICON || index == SM_CYICON) return 32;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 0;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may name no primary monitor; its first one then stands in.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return 0;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    switch (index) {
    case SM_CXSCREEN: return area.width;
    case SM_CYSCREEN: return area.height;
    default: return 0;
    }
}


// These three start nothing and report success, so that start-up code testing their results goes
// on.
BOOL InitCommonControls(DWORD, DWORD) { return TRUE; }
BOOL SocketInit() { return TRUE; }
BOOL OleInit() { return TRUE; }

}  // namespace nilo::backend
