// The subtitles beside a film, read off the main loop: the file is fetched
// beside the film, read on a thread of its own within ReadLimits, and its
// lines are handed over on the main loop. However the file is made, the
// main loop goes on answering the kiosk's play, pause and seek meanwhile.
#pragma once

#include "platform/gtk/media/small_file_fetch.h"
#include "platform/gtk/media/subtitles.h"

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nilo::media {

class SubtitleReader {
public:
    // Told a file's lines (none when it had none, or went past a limit) on
    // the main loop of the thread that made the reader, and never once the
    // reader is gone.
    using Lines = std::function<void(std::vector<Cue> cues)>;

    // How long one file may take to read; a real one takes milliseconds.
    static constexpr std::chrono::seconds kLongestReading{5};

    explicit SubtitleReader(Lines lines);
    // Fetches the first of addresses that answers and reads it.
    SubtitleReader(std::vector<std::string> addresses, Lines lines);
    // A reading still under way ends on its own, soon, and is dropped.
    ~SubtitleReader();
    SubtitleReader(const SubtitleReader&) = delete;
    SubtitleReader& operator=(const SubtitleReader&) = delete;

    // Reads bytes on a thread of its own; a reading still under way is
    // dropped.
    void Read(std::string bytes);

private:
    struct Reading;
    void Abandon();
    static void HandBack(std::shared_ptr<Reading> reading, GMainContext* context);
    static gboolean Deliver(gpointer reading);
    static void Release(gpointer reading);

    Lines m_lines;
    std::shared_ptr<Reading> m_reading;  // the latest, shared with its thread
    std::unique_ptr<SmallFileFetch> m_fetch;
};

}  // namespace nilo::media
