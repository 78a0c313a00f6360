// Subtitles beside a film: a SAMI file (.smi, as Korean films usually come,
// in CP949 or UTF-8) or a SubRip file (.srt), read into timed lines. A SAMI
// file with several languages gives its Korean one. Bytes that are neither
// give nothing: a film without subtitles plays on as it is.
#pragma once

#include <string>
#include <vector>

namespace nilo::media {

struct Cue {
    long startMs = 0;
    long endMs = 0;
    std::string text;  // UTF-8, lines separated by '\n'
};

// The lines of a subtitle file, in time order.
std::vector<Cue> ParseSubtitles(const std::string& bytes);

// A line's markup (SAMI's, SubRip's, a film's own track's) as the viewer
// reads it: line breaks kept, tags dropped, entities written out.
std::string SubtitleText(const std::string& markup);

// The line to show at ms into the film; empty when none.
std::string CueAt(const std::vector<Cue>& cues, long ms);

// Where subtitles beside a film are looked for, in order: the film's own
// address with its extension replaced by .smi, then by .srt.
std::vector<std::string> SubtitleAddresses(const std::string& film);

}  // namespace nilo::media
