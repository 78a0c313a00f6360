// The screensaver inhibit of a desktop session, over D-Bus. The calls are
// asynchronous, so a slow or missing service never holds up the player; a
// release asked for while the inhibit is still on its way is carried out
// when its answer comes.
#include "platform/gtk/screensaver.h"

#include <gio/gio.h>

namespace nilo::gtk {

namespace {

constexpr const char* kApplication = "Nilo-VOD";
constexpr const char* kReason = "Playing a video";
constexpr int kCallTimeoutMs = 5000;
constexpr guint32 kGnomeInhibitIdle = 8;

// The two interfaces, in the order they are tried.
struct Service {
    const char* name;
    const char* path;
    const char* interface;
    const char* release;
};
constexpr Service kServices[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "UnInhibit"},
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Uninhibit"},
};
constexpr int kServiceCount = int(sizeof kServices / sizeof kServices[0]);

// The session's own bus, where it has one. Without one GLib would start a
// bus daemon of its own (autolaunch), and wait for it: neither is wanted.
bool SessionHasBus() {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
    GText socket(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
    return g_file_test(socket.get(), G_FILE_TEST_EXISTS);
}

}  // namespace

struct ScreenSaverInhibitor::Session {
    ~Session() { Release(); }

    void Inhibit() {
        wanted = true;
        if (pending || held >= 0) return;
        if (!bus && !triedBus) {
            // Connected in the background: not while the player's window is
            // being shown.
            triedBus = true;
            if (!SessionHasBus()) return;
            pending = true;
            g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnBus, new std::weak_ptr<Session>(self));
            return;
        }
        if (bus) Ask(0);
    }

    static void OnBus(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<Session>> weak(static_cast<std::weak_ptr<Session>*>(data));
        GPtr<GDBusConnection> bus(g_bus_get_finish(result, nullptr));
        auto session = weak->lock();
        if (!session) return;
        session->pending = false;
        session->bus = std::move(bus);
        if (session->bus && session->wanted) session->Ask(0);
    }

    void Release() {
        wanted = false;
        if (pending || held < 0 || !bus) return;  // an answer on its way is released when it comes
        const Service& service = kServices[held];
        g_dbus_connection_call(bus.get(), service.name, service.path, service.interface, service.release,
                               g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                               nullptr, nullptr, nullptr);
        held = -1;
    }

    void Ask(int index) {
        const Service& service = kServices[index];
        GVariant* arguments = index == 0 ? g_variant_new("(ss)", kApplication, kReason)
                                         : g_variant_new("(susu)", kApplication, 0u, kReason, kGnomeInhibitIdle);
        pending = true;
        auto* request = new Request{self, index};  // freed by the answer
        g_dbus_connection_call(bus.get(), service.name, service.path, service.interface, "Inhibit", arguments,
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, OnAnswer,
                               request);
    }

    struct Request {
        std::weak_ptr<Session> session;
        int index;
    };

    static void OnAnswer(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        auto session = request->session.lock();
        if (!session) {
            // The player is gone; its inhibit must not outlive it.
            if (reply) {
                guint32 cookie = 0;
                g_variant_get(reply.get(), "(u)", &cookie);
                const Service& service = kServices[request->index];
                g_dbus_connection_call(G_DBUS_CONNECTION(source), service.name, service.path, service.interface,
                                       service.release, g_variant_new("(u)", cookie), nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
            }
            return;
        }
        session->pending = false;
        if (!reply) {
            // Not this desktop's interface: try the next one.
            if (session->wanted && request->index + 1 < kServiceCount) session->Ask(request->index + 1);
            return;
        }
        g_variant_get(reply.get(), "(u)", &session->cookie);
        session->held = request->index;
        if (!session->wanted) session->Release();
    }

    std::weak_ptr<Session> self;
    GPtr<GDBusConnection> bus;
    bool triedBus = false;
    bool wanted = false;
    bool pending = false;
    int held = -1;  // the service that holds the inhibit, or -1
    guint32 cookie = 0;
};

ScreenSaverInhibitor::ScreenSaverInhibitor(GtkWidget* widget)
    : m_widget(GTK_WIDGET(g_object_ref(widget))), m_session(std::make_shared<Session>()) {
    m_session->self = m_session;
    m_mapHandler = g_signal_connect(widget, "map", G_CALLBACK(+[](GtkWidget*, gpointer session) {
                                        static_cast<Session*>(session)->Inhibit();
                                    }),
                                    m_session.get());
    m_unmapHandler = g_signal_connect(widget, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer session) {
                                          static_cast<Session*>(session)->Release();
                                      }),
                                      m_session.get());
    if (gtk_widget_get_mapped(widget)) m_session->Inhibit();
}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    g_signal_handler_disconnect(m_widget.get(), m_mapHandler);
    g_signal_handler_disconnect(m_widget.get(), m_unmapHandler);
    // The session releases what it holds as it goes.
}

}  // namespace nilo::gtk
