// Fetches the first of a film's subtitle addresses that answers, beside the
// film and without holding it up: each is asked of the HTTP source in a
// small pipeline of its own, and the first whole answer is handed over.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <string>
#include <vector>

namespace nilo::media {

class SubtitleFetch {
public:
    // found is told the bytes of the first address that answered; it is not
    // told when none did.
    SubtitleFetch(std::vector<std::string> addresses, std::function<void(std::string bytes)> found);
    ~SubtitleFetch();
    SubtitleFetch(const SubtitleFetch&) = delete;
    SubtitleFetch& operator=(const SubtitleFetch&) = delete;

private:
    void Next();
    void Stop();
    static gboolean OnBus(GstBus*, GstMessage* message, gpointer self);
    static GstFlowReturn OnSample(GstElement* sink, gpointer self);

    std::vector<std::string> m_addresses;
    size_t m_next = 0;
    std::function<void(std::string)> m_found;
    GstElement* m_pipeline = nullptr;  // owned
    guint m_busWatch = 0;
    std::string m_bytes;  // filled on the streaming thread, read after EOS
    bool m_tooLong = false;
};

}  // namespace nilo::media
