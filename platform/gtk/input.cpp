// Input: GDK's key and wheel events delivered as the Windows messages the
// kiosk expects, the time of the last input for GetLastInputInfo, and the
// wait for an asynchronous answer, during which input goes nowhere.
// The Windows types come before GLib's TRUE and FALSE.
#include "platform/gtk/window_parts.h"
#include "platform/clock.h"

#include "platform/gtk/hangul_input.h"

namespace nilo::gtk {

namespace {

UINT VirtualKey(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return VK_SPACE;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Tab: return 0x09;
    case GDK_KEY_BackSpace: return 0x08;
    case GDK_KEY_Delete: return 0x2E;
    case GDK_KEY_Home: return 0x24;
    case GDK_KEY_End: return 0x23;
    case GDK_KEY_Page_Up: return 0x21;
    case GDK_KEY_Page_Down: return 0x22;
    case GDK_KEY_AudioMute: return VK_VOLUME_MUTE;
    case GDK_KEY_AudioLowerVolume: return VK_VOLUME_DOWN;
    case GDK_KEY_AudioRaiseVolume: return VK_VOLUME_UP;
    default: break;
    }
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + (keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    return 0;
}


// While the program waits for a page script's answer the main context runs
// on; key and wheel input then goes nowhere, so no handler runs inside
// another one (a second Escape must not close the player twice).
int g_waiting = 0;

}  // namespace

bool DeliverKeyEvent(GtkWidget* widget, const GdkEventKey* event) {
    if (g_waiting) return true;
    // The program may keep the key from the page (Enter): what the page's
    // field composes is committed first.
    CommitCompositionBefore(widget, event);
    CWnd* target = WindowOf(widget);
    UINT vk = VirtualKey(event->keyval);
    if (!target || vk == 0) return false;
    const bool alt = (event->state & GDK_MOD1_MASK) != 0 || event->keyval == GDK_KEY_F10;
    bool consumed = false;
    DeliverMessage(MSG{target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1}, &consumed);
    return consumed;
}

bool DeliverScrollEvent(GtkWidget* widget, const GdkEventScroll* event) {
    if (g_waiting) return true;
    CWnd* target = WindowOf(widget);
    if (!target) return false;
    int delta = 0;
    if (event->direction == GDK_SCROLL_UP) delta = 120;
    else if (event->direction == GDK_SCROLL_DOWN) delta = -120;
    else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) delta = event->delta_y < 0 ? 120 : -120;
    if (delta == 0) return false;
    const LPARAM where = LPARAM(WORD(short(event->x_root)) | (LPARAM(WORD(short(event->y_root))) << 16));
    bool consumed = false;
    DeliverMessage(MSG{target, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(delta))), where}, &consumed);
    return consumed;
}

namespace {
// GetTickCount of the last key, button, wheel or pointer movement anywhere in
// the program's windows (the page's and the video's included: GTK takes
// their input first).
DWORD g_lastInput = GetTickCount();

void NoteInput(GdkEvent* event, gpointer) {
    switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_MOTION_NOTIFY:
    case GDK_TOUCH_BEGIN:
        g_lastInput = GetTickCount();
        break;
    default:
        break;
    }
    gtk_main_do_event(event);
}
}  // namespace

void WatchInput() { gdk_event_handler_set(NoteInput, nullptr, nullptr); }

bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    bool timedOut = false;
    guint timer = g_timeout_add(timeoutMs, +[](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &timedOut);
    ++g_waiting;
    while (!done() && !timedOut) g_main_context_iteration(nullptr, TRUE);
    --g_waiting;
    if (!timedOut) g_source_remove(timer);
    return done();
}

}  // namespace nilo::gtk

namespace nilo::backend {

DWORD LastInputTick() { return gtk::g_lastInput; }

}  // namespace nilo::backend
