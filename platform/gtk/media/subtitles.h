// Subtitles beside a film: a SAMI file (.smi, as Korean films usually come,
// in CP949 or UTF-8) or a SubRip file (.srt), read into timed lines. A SAMI
// file with several languages gives its Korean one. Bytes that are neither
// give nothing: a film without subtitles plays on as it is.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace nilo::media {

struct Cue {
    long startMs = 0;
    long endMs = 0;
    std::string text;  // UTF-8, lines separated by '\n'
};

// What reading one file may take. The file comes from a film server and may
// be made to be slow to read, so past any of these it gives no lines at all
// (the film plays on with its own track); only a line too long is cut.
struct ReadLimits {
    // Far above any real file, which is tens or hundreds of KiB.
    size_t longestFile = 2 * 1024 * 1024;
    // Timed entries: SubRip's cues, SAMI's <SYNC>s of every language. A
    // three-hour film in three languages has some 12,000.
    size_t mostEntries = 50000;
    // Bytes of one line's text; more is cut, at a whole character. Two
    // lines across the picture need a tenth of it.
    size_t longestText = 1024;
    // Looked at as the file is read.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // When set (from another thread), the reading ends early, with no lines.
    const std::atomic<bool>* stop = nullptr;
};

// The lines of a subtitle file, in time order. Time and memory grow in step
// with the file's size.
std::vector<Cue> ParseSubtitles(const std::string& bytes, const ReadLimits& limits = {});

// A line's markup (SAMI's, SubRip's, a film's own track's) as the viewer
// reads it: line breaks kept, tags dropped, entities written out.
std::string SubtitleText(const std::string& markup);

// The line to show at ms into the film; empty when none.
std::string CueAt(const std::vector<Cue>& cues, long ms);

// Where subtitles beside a film are looked for, in order: the film's own
// address with its extension replaced by .smi, then by .srt.
std::vector<std::string> SubtitleAddresses(const std::string& film);

}  // namespace nilo::media
