/*
 * Tries a film's subtitle addresses in order until one gives a non-empty file within kLongestFile,
 * and passes its bytes to m_found. The constructor only starts the first attempt; from then on
 * OnBus drives the work, calling Next after an error or an unusable answer. When the addresses run
 * out, or an element can't be made, the fetch simply stops and m_found is not called.
 */
#include "platform/gtk/media/subtitle_fetch.h"

#include <gst/app/gstappsink.h>

namespace nilo::media {

namespace {
// No subtitle file is longer; a longer answer is not one.
constexpr size_t kLongestFile = 2 * 1024 * 1024;
}  // namespace

SubtitleFetch::SubtitleFetch(std::vector<std::string> addresses, std::function<void(std::string)> found)
    : m_addresses(std::move(addresses)), m_found(std::move(found)) {
    Next();
}

SubtitleFetch::~SubtitleFetch() { Stop(); }

void SubtitleFetch::Stop() {
    if (!m_pipeline) return;
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    if (m_busWatch) g_source_remove(m_busWatch);
    m_busWatch = 0;
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
}

void SubtitleFetch::Next() {
    Stop();
    // Reset only after Stop, when no streaming thread is left that could still be appending.
    m_bytes.clear();
    m_tooLong = false;
    if (m_next >= m_addresses.size()) return;
    const std::string address = m_addresses[m_next++];
    GstElement* source = gst_element_factory_make("souphttpsrc", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    m_pipeline = gst_pipeline_new(nullptr);
    if (!source || !sink || !m_pipeline) {
        if (source) gst_object_unref(gst_object_ref_sink(source));
        if (sink) gst_object_unref(gst_object_ref_sink(sink));
        if (m_pipeline) gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
        return;
    }
    // A missing file is a 404, not a page to read as subtitles.
    g_object_set(source, "location", address.c_str(), "timeout", 10u, nullptr);
    // With sync off, data is taken as it arrives rather than by the clock; appsink raises
    // new-sample only when emit-signals is on.
    g_object_set(sink, "sync", FALSE, "emit-signals", TRUE, nullptr);
    g_signal_connect(sink, "new-sample", G_CALLBACK(OnSample), this);
    // The bin takes over both elements' references, so the unref of the pipeline in Stop releases
    // them too.
    gst_bin_add_many(GST_BIN(m_pipeline), source, sink, nullptr);
    gst_element_link(source, sink);
    GstBus* bus = gst_element_get_bus(m_pipeline);
    m_busWatch = gst_bus_add_watch(bus, OnBus, this);
    gst_object_unref(bus);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

GstFlowReturn SubtitleFetch::OnSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<SubtitleFetch*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_EOS;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        if (self->m_bytes.size() + map.size > kLongestFile) self->m_tooLong = true;
        else self->m_bytes.append(reinterpret_cast<const char*>(map.data), map.size);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return self->m_tooLong ? GST_FLOW_ERROR : GST_FLOW_OK;
}

gboolean SubtitleFetch::OnBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<SubtitleFetch*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS: {
        // Returning G_SOURCE_REMOVE already ends this watch, so its id is dropped before Stop can
        // remove it a second time.
        self->m_busWatch = 0;
        std::string bytes = std::move(self->m_bytes);
        // An empty answer counts as a failure: given a.smi and a.srt, an empty a.smi leads on to
        // a.srt.
        const bool whole = !self->m_tooLong && !bytes.empty();
        self->Stop();
        if (whole) self->m_found(std::move(bytes));
        else self->Next();
        return G_SOURCE_REMOVE;
    }
    case GST_MESSAGE_ERROR:
        self->m_busWatch = 0;
        self->Next();
        return G_SOURCE_REMOVE;
    default:
        return G_SOURCE_CONTINUE;
    }
}

}  // namespace nilo::media
