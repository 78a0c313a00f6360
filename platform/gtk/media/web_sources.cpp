/*
 * Strips the GStreamer registry of URI sources other than one HTTP element, then registers an
 * element that claims the other schemes and fails on start. KeepOnlyWebSources gathers schemes
 * while it removes factories and stores them before registering the type, because registration
 * asks the type for its protocols. When a pipeline later opens a claimed scheme, set_uri keeps the
 * address and tells the handler, and start posts the error. The scheme list and the handler are
 * process-wide, shared by all instances of the element.
 */
#include "platform/gtk/media/web_sources.h"

#include "platform/gtk/media/addresses.h"

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <set>
#include <vector>

namespace nilo::media {

namespace {

constexpr const char* kWebSource = "souphttpsrc";
// Schemes refused whether or not a plugin of this machine knows them.
constexpr const char* kAlwaysRefused[] = {
    "file", "data", "fd", "appsrc", "blob", "resource", "about", "javascript", "ftp", "ftps", "sftp", "ssh", "smb",
    "nfs", "dav", "davs", "afp", "mms", "mmsh", "mmst", "mmsu", "rtsp", "rtsps", "rtspt", "rtmp", "rtmps", "rtp",
    "udp", "tcp", "srt", "rist", "icy", "icyx", "dvb", "dvd", "vcd", "cdda", "v4l2", "pipewire", "trash", "archive"};

// What the refusing source knows; set once, before its type is made.
std::vector<std::string>& RefusedSchemes() {
    static std::vector<std::string> schemes;
    return schemes;
}
std::function<void(const std::string&)>& RefusedHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

}  // namespace

}  // namespace nilo::media

// The refusing source: a source element that takes any address of its
// schemes and fails to start. It gives back the address it was given, as
// every source does: a playlist's demuxer reads it and would fall on a null.
struct NiloRefusingSrc {
    // GObject needs the parent first in the instance; the casts from GstURIHandler and GObject to
    // this struct rely on it.
    GstBaseSrc parent;
    // An owned copy, null until an address is set; freed on replacement and in finalize.
    gchar* uri;
};
struct NiloRefusingSrcClass {
    GstBaseSrcClass parent;
};

static void nilo_refusing_src_uri_handler_init(gpointer iface, gpointer);
G_DEFINE_TYPE_WITH_CODE(NiloRefusingSrc, nilo_refusing_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, nilo_refusing_src_uri_handler_init))

static GstURIType RefusingUriType(GType) { return GST_URI_SRC; }

static const gchar* const* RefusingProtocols(GType) {
    // Built once, at the first call, and points into the strings of RefusedSchemes: changing that
    // vector afterwards would leave these pointers dangling. The closing null marks the end for
    // GStreamer.
    static std::vector<const gchar*> protocols = [] {
        std::vector<const gchar*> list;
        for (const std::string& scheme : nilo::media::RefusedSchemes()) list.push_back(scheme.c_str());
        list.push_back(nullptr);
        return list;
    }();
    return protocols.data();
}

static gchar* RefusingGetUri(GstURIHandler* handler) {
    auto* src = reinterpret_cast<NiloRefusingSrc*>(handler);
    return g_strdup(src->uri ? src->uri : "");
}

static gboolean RefusingSetUri(GstURIHandler* handler, const gchar* uri, GError**) {
    auto* src = reinterpret_cast<NiloRefusingSrc*>(handler);
    g_free(src->uri);
    src->uri = g_strdup(uri ? uri : "");
    if (const auto& refused = nilo::media::RefusedHandler()) refused(src->uri);
    // Accepting the address stops GStreamer from trying the next factory for the scheme; the
    // failure comes in RefusingStart.
    return TRUE;
}

static void nilo_refusing_src_uri_handler_init(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = RefusingUriType;
    handler->get_protocols = RefusingProtocols;
    handler->get_uri = RefusingGetUri;
    handler->set_uri = RefusingSetUri;
}

static gboolean RefusingStart(GstBaseSrc* src) {
    // GstBaseSrc leaves it to start to post the reason; FALSE alone would fail the state change
    // without one.
    GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("The film asked for an address that is not the web's."), (nullptr));
    return FALSE;
}

static void nilo_refusing_src_init(NiloRefusingSrc* src) { src->uri = nullptr; }

static void RefusingFinalize(GObject* object) {
    g_free(reinterpret_cast<NiloRefusingSrc*>(object)->uri);
    G_OBJECT_CLASS(nilo_refusing_src_parent_class)->finalize(object);
}

static void nilo_refusing_src_class_init(NiloRefusingSrcClass* klass) {
    // GstBaseSrc makes its pad from the class template named "src", so the name must stay.
    static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &src);
    gst_element_class_set_static_metadata(element, "Refusing source", "Source", "Refuses every address it is given",
                                          "Nilo-VOD");
    GST_BASE_SRC_CLASS(klass)->start = RefusingStart;
    G_OBJECT_CLASS(klass)->finalize = RefusingFinalize;
}

namespace nilo::media {

void KeepOnlyWebSources(std::function<void(const std::string& uri)> refused) {
    RefusedHandler() = std::move(refused);
    std::set<std::string> schemes(std::begin(kAlwaysRefused), std::end(kAlwaysRefused));
    GstRegistry* registry = gst_registry_get();
    GList* features = gst_registry_get_feature_list(registry, GST_TYPE_ELEMENT_FACTORY);
    for (GList* item = features; item; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        if (gst_element_factory_get_uri_type(factory) != GST_URI_SRC) continue;
        // A protocol "file" goes in as "file:", and the set merges the result with an equal entry
        // of kAlwaysRefused.
        if (const gchar* const* protocols = gst_element_factory_get_uri_protocols(factory))
            for (; *protocols; ++protocols) schemes.insert(SchemeOf(std::string(*protocols) + ":"));
        // The feature list holds its own references, so a factory removed here stays valid until
        // the list is freed.
        if (g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), kWebSource) != 0)
            gst_registry_remove_feature(registry, GST_PLUGIN_FEATURE(factory));
    }
    gst_plugin_feature_list_free(features);
    // The HTTP source's protocols were gathered too; left in, these two would go to the refusing
    // source, which ranks higher, and no web address would open.
    schemes.erase("http");
    schemes.erase("https");
    schemes.erase("");
    RefusedSchemes().assign(schemes.begin(), schemes.end());
    // Above the HTTP source, which also knows icy:.
    gst_element_register(nullptr, "nilorefusingsrc", GST_RANK_PRIMARY + 1000, nilo_refusing_src_get_type());
}

}  // namespace nilo::media
