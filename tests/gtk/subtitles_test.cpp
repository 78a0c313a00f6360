// Subtitle files as films come with them: SAMI in CP949 (Korean Windows
// software writes it) or UTF-8, with several languages, and SubRip; where
// they are looked for beside a film. Files made to be slow to read are read
// in one pass (a reader that went over such a file again for each of its
// parts would keep this suite running for many minutes) or not at all, and
// off the main loop.
#include "platform/gtk/media/subtitle_reader.h"
#include "platform/gtk/media/subtitles.h"
#include "tests/gtk/loopback_server.h"

#include <glib.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nilo::media {
namespace {

// A character that CP949 lacks, or a system without that converter, makes g_convert return null.
// The result is then empty and the case using it fails for want of cues.
std::string Cp949(const std::string& utf8) {
    gsize written = 0;
    gchar* converted = g_convert(utf8.data(), gssize(utf8.size()), "CP949", "UTF-8", nullptr, &written, nullptr);
    std::string bytes = converted ? std::string(converted, written) : std::string();
    g_free(converted);
    return bytes;
}

// Both languages share their start times, so the reader has to pick one class, here the one whose
// style says ko-KR. A paragraph of just &nbsp; ends the line before it: the first Korean line runs
// from 1000 to 3500 and the second from 5000 to 7000. The br becomes a line break, the font tag
// goes and &amp; becomes &. The limit cases rely on there being six SYNCs and on the exact length
// of this text.
const std::string kSami = R"(<SAMI>
<HEAD><STYLE TYPE="text/css"><!--
P { margin-left: 8pt; }
.ENCC { Name: English; lang: en-US; SAMIType: CC; }
.KRCC { Name: Korean; lang: ko-KR; SAMIType: CC; }
--></STYLE></HEAD>
<BODY>
<SYNC Start=1000><P Class=ENCC>Hello
<SYNC Start=1000><P Class=KRCC>안녕하세요<br>반갑습니다
<SYNC Start=3500><P Class=ENCC>&nbsp;
<SYNC Start=3500><P Class=KRCC>&nbsp;
<SYNC Start="5000"><P Class=KRCC><font color=yellow>한글 &amp; 영화</font>
<SYNC Start=7000><P Class=KRCC>&nbsp;
</BODY></SAMI>)";

struct Case {
    const char* what;
    std::string bytes;
    std::vector<Cue> cues;
};

// ASSERT_EQ returns from this function on a different count, which keeps the loop from reading
// past the shorter list.
void ExpectCues(const std::vector<Cue>& cues, const std::vector<Cue>& expected) {
    ASSERT_EQ(cues.size(), expected.size());
    for (size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(cues[i].startMs, expected[i].startMs);
        EXPECT_EQ(cues[i].endMs, expected[i].endMs);
        EXPECT_EQ(cues[i].text, expected[i].text);
    }
}

TEST(Subtitles, FilesAreReadIntoTimedLines) {
    // The CP949 and the UTF-8 file must give the same cues, in UTF-8, whatever the bytes they came
    // in.
    const std::vector<Cue> korean = {{1000, 3500, "안녕하세요\n반갑습니다"}, {5000, 7000, "한글 & 영화"}};
    // Without a &nbsp; between them, a line ends where the next SYNC starts: 하나 runs from 0 to 900
    // because 둘 starts at 900. The SubRip rows take a comma or a dot before the milliseconds, drop
    // the i tags and keep a cue's two lines as one text. An arrow without times around it gives no
    // cue.
    const Case cases[] = {
        {"SAMI in CP949, its Korean class", Cp949(kSami), korean},
        {"SAMI in UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + kSami, korean},
        {"SAMI whose Korean class has no style",
         "<sami><body><sync start=0><p class=KOKR>하나<sync start=900><p class=KOKR>둘<sync start=1900>"
         "<p class=KOKR>&nbsp;</body></sami>",
         {{0, 900, "하나"}, {900, 1900, "둘"}}},
        {"SubRip in UTF-8",
         "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>첫 줄</i>\r\n둘째 줄\r\n\r\n2\r\n00:01:00.000 --> 00:01:01.000\r\nend\r\n",
         {{1000, 2500, "첫 줄\n둘째 줄"}, {60000, 61000, "end"}}},
        {"SubRip in CP949", Cp949("1\n00:00:00,500 --> 00:00:01,500\n자막\n"), {{500, 1500, "자막"}}},
        {"no subtitles at all", "\x89PNG\r\n\x1a\n garbage --> more garbage", {}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectCues(ParseSubtitles(c.bytes), c.cues);
    }
}

// A cue covers its start but not its end. With 1000 to 3500, the text is there at 1000 and 3499
// and gone at 3500. Outside all cues the answer is an empty text.
TEST(Subtitles, TheLineShownAtATime) {
    const std::vector<Cue> cues = ParseSubtitles(kSami);
    EXPECT_EQ(CueAt(cues, 999), "");
    EXPECT_EQ(CueAt(cues, 1000), "안녕하세요\n반갑습니다");
    EXPECT_EQ(CueAt(cues, 3499), "안녕하세요\n반갑습니다");
    EXPECT_EQ(CueAt(cues, 3500), "");
    EXPECT_EQ(CueAt(cues, 6000), "한글 & 영화");
    EXPECT_EQ(CueAt(cues, 70000), "");
}

// The order of the two addresses matters, as SubtitleReader takes the first that answers with a
// usable file.
TEST(Subtitles, AreLookedForBesideTheFilmSmiFirst) {
    EXPECT_EQ(SubtitleAddresses("http://media.example/vod/movie01.wmv"),
              (std::vector<std::string>{"http://media.example/vod/movie01.smi", "http://media.example/vod/movie01.srt"}));
    EXPECT_EQ(SubtitleAddresses("http://media.example/vod/m.wmv?ip=10.0.0.5"),
              (std::vector<std::string>{"http://media.example/vod/m.smi?ip=10.0.0.5",
                                        "http://media.example/vod/m.srt?ip=10.0.0.5"}));
    // The last dot here is in the host. As the file name has none, the ending is added to it
    // instead of replacing .org.
    EXPECT_EQ(SubtitleAddresses("http://media.example.org/vod/movie06"),
              (std::vector<std::string>{"http://media.example.org/vod/movie06.smi",
                                        "http://media.example.org/vod/movie06.srt"}));
}

// This is 2,097,152 bytes. A file of this size is still read, and the fetching test below shows
// that one byte more is passed over.
constexpr size_t kLongestFile = 2 * 1024 * 1024;

// head, then unit over and over, then tail: a file of at most 2 MiB.
std::string Filled(const std::string& head, const std::string& unit, const std::string& tail) {
    // head and tail together must not be longer than the limit, or the unsigned subtraction below
    // would wrap round, and unit must not be empty, as its size is the divisor.
    std::string bytes = head;
    bytes.reserve(kLongestFile);
    // The division rounds down, so the file ends less than one unit short of the limit. For the
    // byte-order marks, (2097152 - 36) / 3 gives 699038 units and a file of 2097150 bytes.
    for (size_t n = (kLongestFile - head.size() - tail.size()) / unit.size(); n > 0; --n) bytes += unit;
    return bytes + tail;
}

std::string Repeated(const std::string& unit, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += unit;
    return text;
}

// Files of 2 MiB built to make a reader go over them again and again.
TEST(Subtitles, FilesMadeToBeSlowAreReadInOnePass) {
    // The lines tell which class the style led to. Hello and World mean the English one, 안녕 the
    // one marked ko-KR. The SYNC at 2000 has no SUBA paragraph and so does not end 안녕.
    const std::string samiBody = "<SYNC Start=1000><P Class=ENCC>Hello<SYNC Start=1000><P Class=SUBA>안녕"
                                 "<SYNC Start=2000><P Class=ENCC>World</BODY></SAMI>";
    // A last line with nothing after it to end it is shown for five seconds, hence 1000 to 6000
    // and 2000 to 7000. SYNCs without a Start neither end a line nor add one. A text is cut at
    // 1024 bytes, but not inside a character: 가 takes three bytes, so 341 of them make 1023 and
    // one more would not fit.
    const Case cases[] = {
        {"SAMI with a SYNC after SYNC and no </BODY>",
         Filled("<SAMI><BODY><SYNC Start=1000><P Class=KRCC>처음\n", "<SYNC>", "<SYNC Start=2000><P Class=KRCC>끝"),
         {{1000, 2000, "처음"}, {2000, 7000, "끝"}}},
        {"SAMI whose style is dots with no braces",
         Filled("<SAMI><HEAD><STYLE>", ".", "</STYLE></HEAD><BODY><SYNC Start=1000><P Class=KRCC>한 줄</BODY>"),
         {{1000, 6000, "한 줄"}}},
        {"SAMI whose style has dot after dot before one rule",
         Filled("<SAMI><HEAD><STYLE>", ". ", "{ lang: en-US; }</STYLE></HEAD><BODY>" + samiBody),
         {{1000, 2000, "Hello"}, {2000, 7000, "World"}}},
        {"SAMI whose style opens a rule after every dot, all closed at the end",
         Filled("<SAMI><HEAD><STYLE>", ".A{", "} .SUBA { lang: ko-KR; }</STYLE></HEAD><BODY>" + samiBody),
         {{1000, 6000, "안녕"}}},
        {"SAMI with a SYNC tag of 2 MiB",
         Filled("<SAMI><BODY><SYNC ", "start ", "Start=1000><P Class=KRCC>줄</BODY>"), {{1000, 6000, "줄"}}},
        {"SAMI with a line of 2 MiB, cut",
         Filled("<SAMI><BODY><SYNC Start=1000><P Class=KRCC>", "a", "</BODY>"), {{1000, 6000, Repeated("a", 1024)}}},
        {"SubRip with a line of 2 MiB, cut at a whole character",
         Filled("1\n00:00:01,000 --> 00:00:02,000\n", "가", "\n"), {{1000, 2000, Repeated("가", 341)}}},
        {"SubRip after a byte-order mark over and over",
         Filled("", "\xEF\xBB\xBF", "1\n00:00:01,000 --> 00:00:02,000\n끝\n"), {{1000, 2000, "끝"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file over the limit would be turned away for its length, and its case would no longer
        // test how the contents are read.
        ASSERT_LE(c.bytes.size(), kLongestFile);
        ExpectCues(ParseSubtitles(c.bytes), c.cues);
    }
}

// A file of count entries, each a line of its own.
std::string SamiOf(size_t count) {
    // Starts are 10 ms apart and each SYNC ends the line before it, so count SYNCs give count
    // cues.
    std::string bytes = "<SAMI><BODY>";
    for (size_t i = 0; i < count; ++i) bytes += "<SYNC Start=" + std::to_string(i * 10) + "><P Class=KRCC>x\n";
    return bytes;
}
// The cues have no number line and all share one time; they must still count as separate entries.
std::string SubRipOf(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes += "00:00:01,000 --> 00:00:02,000\nx\n\n";
    return bytes;
}

// One entry too many empties the whole result instead of cutting it at 50,000.
TEST(Subtitles, AFileWithMoreEntriesThanAllowedGivesNone) {
    const struct {
        const char* what;
        std::string bytes;
        size_t cues;
    } cases[] = {
        {"SAMI, as many as allowed", SamiOf(50000), 50000},
        {"SAMI, one more", SamiOf(50001), 0},
        {"SubRip, as many as allowed", SubRipOf(50000), 50000},
        {"SubRip, one more", SubRipOf(50001), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // At about 35 bytes an entry, 50,001 of them come to some 1.75 MB. The length limit stays
        // out of play and the count alone decides.
        ASSERT_LE(c.bytes.size(), kLongestFile);
        EXPECT_EQ(ParseSubtitles(c.bytes).size(), c.cues);
    }
}

// The limits are, in order, bytes, entries, bytes in a line, the deadline and the stop flag; those
// left out keep their defaults. Passing the first, second, fourth or fifth gives no lines at all,
// while the third shortens each text. Every SYNC counts as an entry, even one in the other
// language or with just &nbsp;, so six are needed for two lines.
TEST(Subtitles, AReadingKeepsWithinItsLimits) {
    const auto now = std::chrono::steady_clock::now();
    // The limits hold a pointer to this flag, so it has to outlive the readings. Its case sets the
    // deadline an hour ahead so that nothing but the flag can stop it.
    std::atomic<bool> stopped{true};
    const struct {
        const char* what;
        ReadLimits limits;
        std::vector<std::string> texts;
    } cases[] = {
        {"as it comes", {}, {"안녕하세요\n반갑습니다", "한글 & 영화"}},
        {"its deadline passed", {kLongestFile, 50000, 1024, now - std::chrono::seconds(1)}, {}},
        {"told to stop", {kLongestFile, 50000, 1024, now + std::chrono::hours(1), &stopped}, {}},
        {"a file longer than allowed", {kSami.size() - 1}, {}},
        {"as many entries as its SYNCs", {kLongestFile, 6}, {"안녕하세요\n반갑습니다", "한글 & 영화"}},
        {"one entry fewer than its SYNCs", {kLongestFile, 5}, {}},
        // The fourth byte is the first of 녕's three.
        {"lines of four bytes at most", {kLongestFile, 50000, 4}, {"안", "한"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> texts;
        for (const Cue& cue : ParseSubtitles(kSami, c.limits)) texts.push_back(cue.text);
        EXPECT_EQ(texts, c.texts);
    }
}

// Runs the main loop until nothing more is ready in it.
void RunPending() {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// Waits, without running it, until something is ready in the main loop.
void WaitForPending() {
    while (!g_main_context_pending(nullptr)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Bytes that give no cues must still lead to a call, with an empty list, or the waiting loop here
// would not end.
TEST(SubtitleReader, HandsTheLinesOverOnTheMainLoop) {
    const Case cases[] = {
        {"a file", kSami, {{1000, 3500, "안녕하세요\n반갑습니다"}, {5000, 7000, "한글 & 영화"}}},
        {"a file made to be slow", Filled("<SAMI><HEAD><STYLE>", ".", "</STYLE><BODY><SYNC Start=1><P>a"), {{1, 5001, "a"}}},
        {"bytes that are no file", "garbage", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool told = false;
        // Until the callback sets it, this id stands for no thread, so it cannot equal the test's
        // own by chance.
        std::thread::id tellingThread;
        std::vector<Cue> cues;
        // The callback writes to the three locals above. They are declared before the reader and
        // so are destroyed after it.
        SubtitleReader reader([&](std::vector<Cue> read) {
            told = true;
            tellingThread = std::this_thread::get_id();
            cues = std::move(read);
        });
        reader.Read(c.bytes);
        while (!told) g_main_context_iteration(nullptr, TRUE);
        EXPECT_EQ(tellingThread, std::this_thread::get_id());
        ExpectCues(cues, c.cues);
    }
}

// What a film keeps of its subtitles: its lines, and the reader that tells
// them to it.
struct Owner {
    // The callback holds this, so an Owner must stay where it was built; the test keeps it behind
    // a unique_ptr. told points outside the Owner so that it can still be looked at afterwards.
    explicit Owner(bool* told)
        : reader([this, told](std::vector<Cue> read) {
              *told = true;
              cues = std::move(read);
          }) {}
    std::vector<Cue> cues;
    // Declared last, the reader is destroyed first, while the cues its callback writes to still
    // exist.
    SubtitleReader reader;
};

TEST(SubtitleReader, TellsNothingOnceGone) {
    const struct {
        const char* what;
        std::string bytes;
        bool linesWaiting;  // gone after the lines were handed to the main loop, before it ran
    } cases[] = {
        {"gone while reading", Filled("<SAMI><BODY><SYNC Start=1><P>", "a", ""), false},
        {"gone with its lines waiting", kSami, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool told = false;
        auto owner = std::make_unique<Owner>(&told);
        owner->reader.Read(c.bytes);
        // Waiting does not run the loop, so the lines are queued but not yet told when the owner
        // goes.
        if (c.linesWaiting) WaitForPending();
        owner.reset();
        // The reading always comes back to the main loop, to be let go of.
        WaitForPending();
        // Had the loop not run here, told would be false simply because nothing had a chance to
        // set it.
        RunPending();
        EXPECT_FALSE(told);
    }
}

// Content-Length is taken from the body, so the client knows the full size of the file, and the
// connection closes after each answer.
std::string Answer(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The first address that answers with a file no longer than 2 MiB.
TEST(SubtitleReader, FetchesTheFirstFileThatAnswers) {
    // GStreamer has to be initialised before its registry can be asked for an element.
    gst_init(nullptr, nullptr);
    if (!gst_element_factory_find("souphttpsrc")) GTEST_SKIP() << "GStreamer's HTTP source is not installed";
    gtk::RecordingServer server([](const std::string& path) -> std::optional<std::string> {
        // One byte over the limit: a good status is not enough, and the reader must move on to the
        // next address.
        if (path == "/too-long.smi") return Answer("200 OK", std::string(kLongestFile + 1, 'a'));
        if (path == "/film.srt") return Answer("200 OK", "1\n00:00:01,000 --> 00:00:02,000\n자막\n");
        return Answer("404 Not Found", "");
    });
    bool told = false;
    std::vector<Cue> cues;
    // Given addresses, the reader starts from its constructor, with no call to Read.
    SubtitleReader reader({server.Url("/missing.smi"), server.Url("/too-long.smi"), server.Url("/film.srt")},
                          [&](std::vector<Cue> read) {
                              told = true;
                              cues = std::move(read);
                          });
    while (!told) g_main_context_iteration(nullptr, TRUE);
    ExpectCues(cues, {{1000, 2000, "자막"}});
    // Each address is asked for once and in the order given, so the two that fail are tried before
    // film.srt.
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/missing.smi", "/too-long.smi", "/film.srt"}));
}

}  // namespace
}  // namespace nilo::media
