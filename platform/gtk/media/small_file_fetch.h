// Fetches one small file (a film's subtitles, say) from the first of
// several addresses that answers, beside the film and without holding it
// up: each address is asked of the HTTP source in a small pipeline of its
// own, and the first whole answer no longer than a cap is handed over on
// the main loop.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nilo::media {

class SmallFileFetch {
public:
    // found is told the bytes of the first address that answered with at
    // most mostBytes; none, when given, that no address did. Either may end
    // the fetch.
    SmallFileFetch(std::vector<std::string> addresses, size_t mostBytes, std::function<void(std::string bytes)> found,
                   std::function<void()> none = nullptr);
    ~SmallFileFetch();
    SmallFileFetch(const SmallFileFetch&) = delete;
    SmallFileFetch& operator=(const SmallFileFetch&) = delete;

private:
    void Next();
    void Stop();
    void GiveUp();
    static gboolean OnBus(GstBus*, GstMessage* message, gpointer self);
    static GstFlowReturn OnSample(GstElement* sink, gpointer self);

    std::vector<std::string> m_addresses;
    size_t m_next = 0;
    size_t m_mostBytes;
    std::function<void(std::string)> m_found;
    std::function<void()> m_none;
    GstElement* m_pipeline = nullptr;  // owned
    guint m_busWatch = 0;
    guint m_giveUp = 0;  // telling that no address answered
    std::string m_bytes;  // filled on the streaming thread, read after EOS
    bool m_tooLong = false;
};

}  // namespace nilo::media
