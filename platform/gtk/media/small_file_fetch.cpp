/*
 * Downloads one small file by trying addresses in turn, one GStreamer pipeline at a time. Next
 * builds a pipeline, OnSample gathers its bytes on the streaming thread, and OnBus decides on the
 * main loop whether to hand them over or call Next again. m_bytes and m_tooLong are shared by both
 * threads without a lock: they are read after end of stream and reset only once Stop has ended the
 * streaming thread.
 */
#include "platform/gtk/media/small_file_fetch.h"

#include <gst/app/gstappsink.h>

#include <utility>

namespace nilo::media {

SmallFileFetch::SmallFileFetch(std::vector<std::string> addresses, size_t mostBytes,
                               std::function<void(std::string)> found, std::function<void()> none)
    : m_addresses(std::move(addresses)), m_mostBytes(mostBytes), m_found(std::move(found)), m_none(std::move(none)) {
    Next();
}

SmallFileFetch::~SmallFileFetch() {
    Stop();
    // The idle source holds a bare pointer to this object, so one still queued has to go with it.
    if (m_giveUp) g_source_remove(m_giveUp);
}

void SmallFileFetch::Stop() {
    if (!m_pipeline) return;
    // NULL comes first: it ends the streaming thread, so OnSample can't run on this object
    // afterwards.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    if (m_busWatch) g_source_remove(m_busWatch);
    m_busWatch = 0;
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
}

void SmallFileFetch::Next() {
    Stop();
    m_bytes.clear();
    m_tooLong = false;
    if (m_next >= m_addresses.size()) return GiveUp();
    const std::string address = m_addresses[m_next++];
    GstElement* source = gst_element_factory_make("souphttpsrc", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    m_pipeline = gst_pipeline_new(nullptr);
    // Nothing is in a bin yet, so whatever was made is released by hand. Later addresses would
    // need the same elements, so they are not tried.
    if (!source || !sink || !m_pipeline) {
        if (source) gst_object_unref(gst_object_ref_sink(source));
        if (sink) gst_object_unref(gst_object_ref_sink(sink));
        if (m_pipeline) gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
        return GiveUp();
    }
    // A missing file is a 404, not a page to read as subtitles.
    g_object_set(source, "location", address.c_str(), "timeout", 10u, nullptr);
    g_object_set(sink, "sync", FALSE, "emit-signals", TRUE, nullptr);
    g_signal_connect(sink, "new-sample", G_CALLBACK(OnSample), this);
    gst_bin_add_many(GST_BIN(m_pipeline), source, sink, nullptr);
    gst_element_link(source, sink);
    GstBus* bus = gst_element_get_bus(m_pipeline);
    m_busWatch = gst_bus_add_watch(bus, OnBus, this);
    gst_object_unref(bus);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

// No address answered. Told on the loop, never from the constructor, and
// from a copy of its own: none may end the fetch.
void SmallFileFetch::GiveUp() {
    if (!m_none || m_giveUp) return;
    m_giveUp = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<SmallFileFetch*>(data);
            // Cleared before the call: if none ends the fetch, the destructor must not remove the
            // source being dispatched.
            self->m_giveUp = 0;
            const std::function<void()> none = self->m_none;
            none();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

GstFlowReturn SmallFileFetch::OnSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<SmallFileFetch*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_EOS;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // With a cap of 100 and 90 bytes held, a chunk of 10 fits and one of 11 sets m_tooLong.
        // The error returned below then stops the source, which reports it on the bus, and OnBus
        // moves on.
        if (self->m_bytes.size() + map.size > self->m_mostBytes) self->m_tooLong = true;
        else self->m_bytes.append(reinterpret_cast<const char*>(map.data), map.size);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return self->m_tooLong ? GST_FLOW_ERROR : GST_FLOW_OK;
}

gboolean SmallFileFetch::OnBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<SmallFileFetch*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS: {
        self->m_busWatch = 0;
        std::string bytes = std::move(self->m_bytes);
        const bool whole = !self->m_tooLong && !bytes.empty();
        self->Stop();
        if (whole) {
            // Told last and from a copy of its own: found may end the fetch.
            const std::function<void(std::string)> found = self->m_found;
            found(std::move(bytes));
        } else {
            self->Next();
        }
        return G_SOURCE_REMOVE;
    }
    case GST_MESSAGE_ERROR:
        // Zeroed before Next, which stores the new pipeline's watch here; clearing it afterwards
        // would lose that id.
        self->m_busWatch = 0;
        self->Next();
        return G_SOURCE_REMOVE;
    default:
        return G_SOURCE_CONTINUE;
    }
}

}  // namespace nilo::media
