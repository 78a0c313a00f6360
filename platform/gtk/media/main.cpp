// nilo-vod-media: one film, played apart from the kiosk. The kiosk starts
// one ahead of each film and gives it the socket of their channel as
// descriptor 3; whatever the film, its server or a demuxer does to this
// process, the kiosk only loses a film. It ends with the kiosk, when the
// kiosk closes the channel, or when the kiosk ends it.
#include "platform/gtk/media/channel.h"
#include "platform/gtk/media/film.h"
#include "platform/gtk/media/protocol.h"
#include "platform/gtk/media/web_sources.h"

#include <glib-unix.h>
#include <gst/gst.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace {

constexpr int kChannelDescriptor = 3;

// The plugins a film needs, loaded before the first film is asked for:
// type finding, the HTTP source, the demuxers and decoders, the converters.
constexpr const char* kFilmPlugins[] = {"typefindfunctions", "soup", "asf", "matroska", "isomp4", "libav",
                                        "videoconvertscale", "audioconvert", "audioresample", "volume",
                                        "coreelements", "app", "playback", "subparse", "pango"};

// Hardware decoding where the seat's GPU offers it: GStreamer's VA
// decoders register only when a VA display opens, and are made the first
// choice here; one that cannot start gives way to the software decoder.
void PreferHardwareDecoders() {
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    for (GList* item = factories; item; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        if (klass && g_strrstr(klass, "Hardware") && g_strrstr(klass, "Video"))
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_PRIMARY + 10);
    }
    gst_plugin_feature_list_free(factories);
}

struct Process {
    nilo::media::Channel* channel;
    nilo::media::Film* film;
    GMainLoop* loop;
};

gboolean OnMessage(gint, GIOCondition condition, gpointer data) {
    auto* process = static_cast<Process*>(data);
    if (condition & G_IO_IN) {
        if (auto message = process->channel->Receive()) {
            if (message->fd >= 0) ::close(message->fd);
            process->film->Handle(*message);
            return G_SOURCE_CONTINUE;
        }
    }
    // The kiosk is gone, or closed the channel: so is the film.
    g_main_loop_quit(process->loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    // A film never outlives the kiosk that asked for it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 0;
    std::signal(SIGPIPE, SIG_IGN);
    gst_init(&argc, &argv);

    nilo::media::Channel channel(kChannelDescriptor);
    nilo::media::KeepOnlyWebSources([&channel](const std::string& uri) {
        channel.Send(nilo::media::say::kRefused, uri);
    });
    for (const char* name : kFilmPlugins) {
        if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
    }
    PreferHardwareDecoders();
    nilo::media::Film film(channel);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Process process{&channel, &film, loop};
    g_unix_fd_add(kChannelDescriptor, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnMessage, &process);
    channel.Send(nilo::media::say::kReady);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
