// nilo-vod-media: one film, played apart from the kiosk. The kiosk starts
// one ahead of each film and gives it the socket of their channel as
// descriptor 3; whatever the film, its server or a demuxer does to this
// process, the kiosk only loses a film. It ends with the kiosk, when the
// kiosk closes the channel, or when the kiosk ends it. Once set up, it is
// confined by the kernel (confinement.h) before it is given a film.
#include "platform/gtk/media/channel.h"
#include "platform/gtk/media/confinement.h"
#include "platform/gtk/media/film.h"
#include "platform/gtk/media/protocol.h"
#include "platform/gtk/media/web_sources.h"
#ifdef NILO_MEDIA_PROBE
#include "platform/gtk/media/probe.h"
#endif

#include <glib-unix.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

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

// A pipeline from a description; null where a part of it is missing.
nilo::media::GstPtr<GstElement> Launch(const char* description) {
    GError* error = nullptr;
    nilo::media::GstPtr<GstElement> pipeline(gst_parse_launch(description, &error));
    if (error) {
        g_error_free(error);
        pipeline.reset();
    }
    return pipeline;
}

// A few pictures encoded as a WMV film and decoded again, in memory, so that
// the first film's type finding, demuxer, decoder and converter run warm.
// Where a part is missing or fails, the film is simply not warmed.
void PrimeFilmPath() {
    constexpr GstClockTime kWaitLongest = 2 * GST_SECOND;
    using nilo::media::GstPtr;
    GstPtr<GstElement> encode = Launch("videotestsrc num-buffers=5 ! video/x-raw,width=320,height=240 ! "
                                       "avenc_wmv2 ! asfmux ! appsink name=film sync=false");
    GstPtr<GstElement> decode =
        Launch("appsrc name=film ! decodebin ! videoconvert ! video/x-raw,format=BGRx ! fakesink");
    if (!encode || !decode) return;
    GstPtr<GstElement> encoded(gst_bin_get_by_name(GST_BIN(encode.get()), "film"));
    GstPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(decode.get()), "film"));
    GstPtr<GstBus> bus(gst_element_get_bus(decode.get()));

    gst_element_set_state(encode.get(), GST_STATE_PLAYING);
    gst_element_set_state(decode.get(), GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(encoded.get()), kWaitLongest)) {
        gst_app_src_push_buffer(GST_APP_SRC(source.get()), gst_buffer_ref(gst_sample_get_buffer(sample)));
        gst_sample_unref(sample);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
    const auto done = GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    if (GstMessage* message = gst_bus_timed_pop_filtered(bus.get(), kWaitLongest, done)) gst_message_unref(message);
    gst_element_set_state(encode.get(), GST_STATE_NULL);
    gst_element_set_state(decode.get(), GST_STATE_NULL);
}

// What one film may take of the seat's memory: enough for a 4K film's
// decoders and buffers, and never more than half the machine, so that a film
// built to eat memory ends this process (the kiosk then loses only the film)
// before the seat runs short. Shared memory (the pictures handed over) is not
// counted, nor is what is only reserved.
void LimitMemory() {
    constexpr rlim_t kMostBytes = rlim_t(2) << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageBytes = ::sysconf(_SC_PAGESIZE);
    rlim_t limit = kMostBytes;
    if (pages > 0 && pageBytes > 0) limit = std::min(limit, rlim_t(pages) * rlim_t(pageBytes) / 2);
    const rlimit data{limit, limit};
    ::setrlimit(RLIMIT_DATA, &data);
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
#ifdef NILO_MEDIA_PROBE
            if (message->verb == nilo::media::kProbe) {
                process->channel->Send(nilo::media::kProbed, nilo::media::Probe(message->rest));
                return G_SOURCE_CONTINUE;
            }
#endif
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
    LimitMemory();
    gst_init(&argc, &argv);
    // The files limit first, while GStreamer has started no thread: it holds
    // only for the threads started after it. The registry is up to date by
    // now, so nothing more is written.
    const std::string filesUnlimited = nilo::media::LimitFiles();

    nilo::media::Channel channel(kChannelDescriptor);
    if (!filesUnlimited.empty()) channel.Send(nilo::media::say::kUnconfined, filesUnlimited);
    for (const char* name : kFilmPlugins) {
        if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
    }
    // Before the registry keeps only the web's sources: it runs from memory.
    PrimeFilmPath();
    nilo::media::Film film(channel);
    nilo::media::KeepOnlyWebSources([&film](const std::string& uri) { film.Refused(uri); });
    PreferHardwareDecoders();
    // Set up: from here on a film is what runs, and may not start programs
    // or reach into the system.
    const std::string callsUnrefused = nilo::media::RefuseSystemCalls();
    if (!callsUnrefused.empty()) channel.Send(nilo::media::say::kUnconfined, callsUnrefused);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Process process{&channel, &film, loop};
    g_unix_fd_add(kChannelDescriptor, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnMessage, &process);
    channel.Send(nilo::media::say::kReady);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
