#include "platform/gtk/media/subtitle_reader.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace nilo::media {

namespace {

struct ContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using ContextPtr = std::unique_ptr<GMainContext, ContextUnref>;

struct SourceUnref {
    void operator()(GSource* source) const { g_source_unref(source); }
};

}  // namespace

// One reading, shared by the reader and the thread reading. The thread does
// not wait for the reader: it reads, then hands the lines to the main loop,
// where they go to the reader unless the reader has dropped this reading.
struct SubtitleReader::Reading {
    SubtitleReader* reader = nullptr;    // looked at on the main loop only, while not abandoned
    std::atomic<bool> abandoned{false};  // set on the main loop; also ends the reading early
    ReadLimits limits;
    std::vector<Cue> cues;  // the thread's, until it hands them over
};

SubtitleReader::SubtitleReader(Lines lines) : m_lines(std::move(lines)) {}

SubtitleReader::SubtitleReader(std::vector<std::string> addresses, Lines lines) : m_lines(std::move(lines)) {
    m_fetch = std::make_unique<SmallFileFetch>(std::move(addresses), ReadLimits{}.longestFile,
                                               [this](std::string bytes) { Read(std::move(bytes)); });
}

SubtitleReader::~SubtitleReader() { Abandon(); }

void SubtitleReader::Abandon() {
    if (m_reading) m_reading->abandoned = true;
    m_reading.reset();
}

void SubtitleReader::Read(std::string bytes) {
    Abandon();
    auto reading = std::make_shared<Reading>();
    reading->reader = this;
    reading->limits.deadline = std::chrono::steady_clock::now() + kLongestReading;
    reading->limits.stop = &reading->abandoned;
    try {
        std::thread([reading, bytes = std::move(bytes), context = ContextPtr(g_main_context_ref_thread_default())]() mutable {
            reading->cues = ParseSubtitles(bytes, reading->limits);
            HandBack(std::move(reading), context.get());
        }).detach();
    } catch (const std::system_error&) {
        return;  // no thread to spare: the film plays on with its own track
    }
    m_reading = std::move(reading);
}

void SubtitleReader::HandBack(std::shared_ptr<Reading> reading, GMainContext* context) {
    // Handed back even when abandoned, so that the reading is let go of on
    // the main loop. The source owns the copy of the pointer it is given.
    std::unique_ptr<GSource, SourceUnref> source(g_idle_source_new());
    g_source_set_callback(source.get(), Deliver, new std::shared_ptr<Reading>(std::move(reading)), Release);
    g_source_attach(source.get(), context);
}

gboolean SubtitleReader::Deliver(gpointer data) {
    Reading& reading = **static_cast<std::shared_ptr<Reading>*>(data);
    if (reading.abandoned) return G_SOURCE_REMOVE;
    // A copy: the reader may be ended by the lines it is told.
    const Lines lines = reading.reader->m_lines;
    lines(std::move(reading.cues));
    return G_SOURCE_REMOVE;
}

void SubtitleReader::Release(gpointer data) { delete static_cast<std::shared_ptr<Reading>*>(data); }

}  // namespace nilo::media
