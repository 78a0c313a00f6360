// How long the media process takes to read subtitle files made to be slow,
// each of 2 MiB (the most it fetches), and what it gets from them.
//   subtitles_bench [--runs N]
#include "platform/gtk/media/subtitles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using nilo::media::ParseSubtitles;

constexpr size_t kLongestFile = 2 * 1024 * 1024;

// Repeats unit as often as it fits whole between head and tail, so the result never exceeds
// kLongestFile and falls short by less than one unit: a three-byte unit alone fits 699050 times,
// 2097150 bytes of 2097152. The unit must not be empty, and head and tail together must fit, or
// the unsigned subtraction wraps.
std::string Filled(const std::string& head, const std::string& unit, const std::string& tail) {
    std::string bytes = head;
    for (size_t n = (kLongestFile - head.size() - tail.size()) / unit.size(); n > 0; --n) bytes += unit;
    return bytes + tail;
}

std::string Sami(size_t lines) {
    std::string bytes = "<SAMI><HEAD><STYLE>.KRCC { lang: ko-KR; }</STYLE></HEAD><BODY>";
    // The 128 bytes leave room for one more line, at most about 70 in UTF-8, and the 14 of the
    // closing tags. With 40000 lines asked for, the size stops the loop first, at about 30000.
    for (size_t i = 0; bytes.size() + 128 < kLongestFile && i < lines; ++i)
        bytes += "<SYNC Start=" + std::to_string(i * 100) + "><P Class=KRCC>한글 자막 한 줄<br>둘째 줄\n";
    return bytes + "</BODY></SAMI>";
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    // Text that is no number reads as 0 and becomes one run, so the median below has an element to
    // take.
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"an ordinary SAMI file", Sami(40000)},
        {"SYNC after SYNC, no </BODY>", Filled("<SAMI><BODY>", "<SYNC>", "")},
        {"a style of dots, no braces", Filled("<SAMI><HEAD><STYLE>", ".", "</STYLE>")},
        {"a style opening a rule after every dot", Filled("<SAMI><HEAD><STYLE>", ".A{", "}</STYLE>")},
        {"SubRip with one line of 2 MiB", Filled("1\n00:00:01,000 --> 00:00:02,000\n", "가", "\n")},
        {"byte-order marks over and over", Filled("", "\xEF\xBB\xBF", "")},
    };
    std::printf("%-40s %9s %7s %10s\n", "file", "bytes", "cues", "median ms");
    for (const auto& file : files) {
        std::vector<double> ms;
        size_t cues = 0;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            cues = ParseSubtitles(file.bytes).size();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // Of 5 sorted runs the third is printed; of an even number, the upper of the two middle
        // ones.
        std::sort(ms.begin(), ms.end());
        std::printf("%-40s %9zu %7zu %10.1f\n", file.name, file.bytes.size(), cues, ms[ms.size() / 2]);
    }
}
