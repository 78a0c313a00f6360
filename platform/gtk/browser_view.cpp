#include "platform/gtk/browser_view.h"

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/hangul_input.h"
#include "platform/page_sandbox.h"

#include <gtk/gtk.h>

#include <initializer_list>

namespace nilo::gtk {

namespace {

// A page that raises more script dialogs than this, each within
// kDialogRowGapUs of the one before, gets no more of them: they return at
// once, as a browser's "prevent more dialogs" does.
constexpr int kDialogsInARow = 3;
constexpr gint64 kDialogRowGapUs = 10 * G_USEC_PER_SEC;
constexpr const char* kDialogCountKey = "nilo-dialogs-in-a-row";

// How the engine keeps a page process under its ceiling: it frees memory from
// 80 % of it, hard from 90 %, and ends the process at the ceiling. It looks
// every 5 seconds: each look reads the whole map of the process's memory,
// and once a second that was most of an idle seat's CPU. A page taking
// 400 MiB a second is ended within 5 seconds of passing its ceiling.
constexpr double kConservativeThreshold = 0.8;
constexpr double kStrictThreshold = 0.9;
constexpr double kKillThreshold = 1.0;
constexpr double kMemoryPollSeconds = 5.0;

struct DialogCount {
    int inARow = 0;
    gint64 last = 0;  // when the last one was raised, in monotonic µs
};

DialogCount& DialogCountOf(WebKitWebView* view) {
    auto* count = static_cast<DialogCount*>(g_object_get_data(G_OBJECT(view), kDialogCountKey));
    if (!count) {
        count = new DialogCount;  // owned by the view, freed with it
        g_object_set_data_full(G_OBJECT(view), kDialogCountKey, count,
                               [](gpointer p) { delete static_cast<DialogCount*>(p); });
    }
    return *count;
}

// A leave-page prompt is answered "leave" without being shown: no page keeps
// the visitor, or the kiosk's own navigation, on it.
gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    DialogCount& count = DialogCountOf(view);
    const gint64 now = g_get_monotonic_time();
    count.inARow = count.last && now - count.last < kDialogRowGapUs ? count.inARow + 1 : 1;
    count.last = now;
    if (count.inARow <= kDialogsInARow) return FALSE;  // shown as the engine shows it
    // Answered at once: an alert returns, a confirm says no, a prompt gives null.
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    return TRUE;
}

// A new page starts the count afresh.
void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) DialogCountOf(view) = DialogCount{};
}

// No page may lock the pointer, take the screen, or reach the seat's camera,
// microphone, location or notifications; nobody is asked.
gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// The kiosk fills the screen already; a page's full screen would be a mode
// the visitor could not leave.
gboolean OnEnterFullScreen(WebKitWebView*, gpointer) { return TRUE; }

// A file input does nothing: the seat's disk is not the visitor's.
gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

// window.print() does nothing: a print dialog can write files.
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// A kiosk offers no context menu: no reload, no inspector, no save.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// The page may not close the kiosk's only window.
void OnClose(WebKitWebView*, gpointer) {}

// A click, in the field or elsewhere, and the view losing the keyboard (the
// player opening over it) leave no syllable half made: it goes to the page.
gboolean OnCommittingEvent(GtkWidget* view, GdkEvent*, gpointer) {
    CommitComposition(WEBKIT_WEB_VIEW(view));
    return FALSE;
}

// The bubblewrap the engine starts its page processes under: its own
// compiled-in path, whatever the PATH says.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

// Whether bubblewrap can make the namespaces the engine asks it for. The
// engine does not find out by itself: when bwrap is missing, or cannot make
// them (no user namespaces, a container that forbids them), it aborts the
// whole kiosk at the first page process.
bool BubblewrapWorks() {
    const char* argv[] = {kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                          "--proc",    "/proc",         "--dev",             "/dev",      "/bin/true", nullptr};
    GError* raw = nullptr;
    int status = 0;
    const gboolean ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                                      GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                      nullptr, nullptr, nullptr, &status, &raw);
    GErrorPtr error(raw);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

// Asked once a run; a seat where it fails runs its pages as before, unconfined
// (the kiosk says so in its log).
bool SandboxAvailable() {
    static const bool available = BubblewrapWorks();
    return available;
}

// A context of the view's own. Ephemeral: a public seat keeps no cookies,
// cache or storage on disk, and a new context keeps none of another's.
GPtr<WebKitWebContext> NewContext(int memoryLimitMb) {
    GPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    // A bad certificate fails the load, and the kiosk is told of it as of any
    // failed load; nothing ever offers the visitor to accept it.
    webkit_website_data_manager_set_tls_errors_policy(data.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    WebKitMemoryPressureSettings* memory = nullptr;
    if (memoryLimitMb > 0) {
        memory = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(memory, guint(memoryLimitMb));
        // Each threshold must stay below the next one up as it is set.
        webkit_memory_pressure_settings_set_kill_threshold(memory, kKillThreshold);
        webkit_memory_pressure_settings_set_strict_threshold(memory, kStrictThreshold);
        webkit_memory_pressure_settings_set_conservative_threshold(memory, kConservativeThreshold);
        webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    }
    GPtr<WebKitWebContext> context(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                                    data.get(), "memory-pressure-settings", memory,
                                                                    nullptr)));
    if (memory) webkit_memory_pressure_settings_free(memory);
    // The page process runs confined: its own mount, PID and network
    // namespaces, a seccomp filter, no new privileges. It sees /usr and /etc
    // read-only, the fonts' caches and the display, but not /var/log/nilo-vod,
    // /var/lib/nilo-vod, the homes, nor a program folder outside /usr.
    // A page needs nothing more, so no path is added.
    if (SandboxAvailable()) webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    // One portal page at a time: no back-forward page cache, small memory caches.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // A download that starts in spite of the response policy is cancelled
    // before it has a destination, so nothing of it is written.
    g_signal_connect(context.get(), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         webkit_download_cancel(download);
                     }),
                     nullptr);
    return context;
}

}  // namespace

WebKitWebView* NewLockedView(int memoryLimitMb) {
    GPtr<WebKitWebContext> context = NewContext(memoryLimitMb);
    GPtr<WebKitSettings> settings(webkit_settings_new());
    // Composited mode keeps a core busy on these seats.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // window.open is turned into a load in this view, so let pages call it.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // Videos play in the player window, never in the page.
    webkit_settings_set_enable_media(settings.get(), FALSE);
    webkit_settings_set_enable_webgl(settings.get(), FALSE);
    webkit_settings_set_enable_webaudio(settings.get(), FALSE);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings", settings.get(), nullptr));
    // Nothing is dropped on the kiosk: no file, address or text from anywhere.
    gtk_drag_dest_unset(GTK_WIDGET(view));
    // The kiosk's own input method, never one the locale or the session picks.
    GPtr<WebKitInputMethodContext> input(NewHangulInputMethod());
    webkit_web_view_set_input_method_context(view, input.get());
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnCommittingEvent), nullptr);
    g_signal_connect(view, "focus-out-event", G_CALLBACK(OnCommittingEvent), nullptr);
    g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), nullptr);
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(OnEnterFullScreen), nullptr);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(OnRunFileChooser), nullptr);
    g_signal_connect(view, "print", G_CALLBACK(OnPrint), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(OnClose), nullptr);
    return view;
}

void ForgetClipboards() {
    for (GdkAtom selection : {GDK_SELECTION_CLIPBOARD, GDK_SELECTION_PRIMARY}) {
        GtkClipboard* clipboard = gtk_clipboard_get(selection);
        // Owning it with nothing in it, then letting go, leaves nothing to
        // paste whichever program filled it.
        gtk_clipboard_set_text(clipboard, "", 0);
        gtk_clipboard_clear(clipboard);
    }
}

}  // namespace nilo::gtk

namespace nilo {

std::u16string PageSandboxOff() { return gtk::SandboxAvailable() ? u"" : u"bubblewrap cannot start"; }

}  // namespace nilo
