// Subtitle files as films come with them: SAMI in CP949 (Korean Windows
// software writes it) or UTF-8, with several languages, and SubRip; where
// they are looked for beside a film.
#include "platform/gtk/media/subtitles.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nilo::media {
namespace {

std::string Cp949(const std::string& utf8) {
    gsize written = 0;
    gchar* converted = g_convert(utf8.data(), gssize(utf8.size()), "CP949", "UTF-8", nullptr, &written, nullptr);
    std::string bytes = converted ? std::string(converted, written) : std::string();
    g_free(converted);
    return bytes;
}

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

TEST(Subtitles, FilesAreReadIntoTimedLines) {
    const std::vector<Cue> korean = {{1000, 3500, "안녕하세요\n반갑습니다"}, {5000, 7000, "한글 & 영화"}};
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
        const std::vector<Cue> cues = ParseSubtitles(c.bytes);
        ASSERT_EQ(cues.size(), c.cues.size());
        for (size_t i = 0; i < cues.size(); ++i) {
            EXPECT_EQ(cues[i].startMs, c.cues[i].startMs);
            EXPECT_EQ(cues[i].endMs, c.cues[i].endMs);
            EXPECT_EQ(cues[i].text, c.cues[i].text);
        }
    }
}

TEST(Subtitles, TheLineShownAtATime) {
    const std::vector<Cue> cues = ParseSubtitles(kSami);
    EXPECT_EQ(CueAt(cues, 999), "");
    EXPECT_EQ(CueAt(cues, 1000), "안녕하세요\n반갑습니다");
    EXPECT_EQ(CueAt(cues, 3499), "안녕하세요\n반갑습니다");
    EXPECT_EQ(CueAt(cues, 3500), "");
    EXPECT_EQ(CueAt(cues, 6000), "한글 & 영화");
    EXPECT_EQ(CueAt(cues, 70000), "");
}

TEST(Subtitles, AreLookedForBesideTheFilmSmiFirst) {
    EXPECT_EQ(SubtitleAddresses("http://media.example/vod/movie01.wmv"),
              (std::vector<std::string>{"http://media.example/vod/movie01.smi", "http://media.example/vod/movie01.srt"}));
    EXPECT_EQ(SubtitleAddresses("http://media.example/vod/m.wmv?ip=10.0.0.5"),
              (std::vector<std::string>{"http://media.example/vod/m.smi?ip=10.0.0.5",
                                        "http://media.example/vod/m.srt?ip=10.0.0.5"}));
    EXPECT_EQ(SubtitleAddresses("http://media.example.org/vod/movie06"),
              (std::vector<std::string>{"http://media.example.org/vod/movie06.smi",
                                        "http://media.example.org/vod/movie06.srt"}));
}

}  // namespace
}  // namespace nilo::media
