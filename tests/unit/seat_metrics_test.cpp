// What staff see of the seat from afar: the metrics file, what each event
// of the kiosk does to it, that nothing of a visitor is in it, and the log
// lines' priorities for the system's log.
#include "app/seat_metrics.h"
#include "kiosk_fixture.h"
#include "platform/control_contract.h"

#include <map>
#include <string>
#include <vector>

namespace nilo::test {
namespace {

using namespace webbrowser;

// The samples of a metrics file: name (with its labels) to value.
std::map<std::string, std::string> Samples(const std::string& text) {
    std::map<std::string, std::string> samples;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The split is at the last blank because a quoted label value may hold blanks while the
        // number holds none: a{b="c d"} 5 gives the key a{b="c d"} and the value 5.
        const size_t space = line.rfind(' ');
        samples[line.substr(0, space)] = line.substr(space + 1);
    }
    return samples;
}

// The text is compared with a stored sample byte for byte, so a changed order, name or line ending
// fails here even where the values are right. A change of format needs a change of the sample.
TEST(SeatMetrics, TheFileHasTheLayoutTheLibrarysSideExpects) {
    SeatFigures f;
    f.version = u"1.0.0.1";
    f.server = u"http://192.0.2.10:5560/authsvl";
    f.macaddr = u"001A2B3C4D5E";
    f.ipaddr = u"10.0.0.7";
    f.startTime = 1718000000;
    f.portalUp = true;
    f.portalFailures = 2;
    // Not a whole number of seconds, so the sample also fixes what becomes of the last 999 ms.
    f.outageMs = 95999;
    f.videosPlayed = 14;
    f.videoFailures = 1;
    f.visitorResets = 9;
    f.refusedNavigations = 3;
    EXPECT_EQ(MetricsText(f, 1718003600, 0), ReadBytes(NILO_SAMPLE_METRICS));
}

TEST(SeatMetrics, LabelValuesAreEscapedAndAnOutageCountsUntilNow) {
    SeatFigures f;
    // Holds the three characters a quoted label value must escape: quote, backslash and line feed.
    // A raw line feed would also cut the sample in two for Samples.
    f.server = u"http://a\"b\\c\nd/authsvl";
    f.portalDown = true;
    f.outageMs = 5000;
    // This is 2^32 - 1000, so at tick 2000 the unsigned 32-bit difference is 3000 ms. With the
    // 5000 ms of earlier outages that makes the 8 s expected below; a subtraction in 64 bits would
    // not wrap and would give a wrong figure.
    f.downSince = 0xFFFFFFFFu - 999;  // the tick count wraps during the outage
    const auto samples = Samples(MetricsText(f, 0, 2000));
    EXPECT_EQ(samples.at("nilo_vod_portal_outage_seconds_total"), "8");
    // In the file the line feed is a backslash and an n, and an unset field stays as an empty
    // label instead of being left out.
    EXPECT_EQ(samples.count("nilo_vod_info{version=\"\",server=\"http://a\\\"b\\\\c\\nd/authsvl\",macaddr=\"\",ipaddr=\"\"}"),
              1u);
}

class SeatMetricsTest : public KioskTest {
protected:
    void SetUp() override {
        KioskTest::SetUp();
        headless::SetAdapterLists({{SeatAdapter()}});
    }
    // Writes the settings and the first visitor's identity before the kiosk starts, so that this
    // visitor is present from the start and does not count as a reset. The steps below lean on the
    // one-minute idle time and the one-second identity check set here.
    void Start(const std::string& extra = "") {
        WriteConfig("[CONFIG]\nenable_log=1\nreset_idle_minutes=1\ncertify_type=1\ncertify_interval=1\n"
                    "certify_file_path=" + U8(WindowsPath(CertifyFile())) +
                    "\nmetrics_file=" + U8(WindowsPath(File("seat.prom"))) + "\n" + extra);
        WriteBytes(CertifyFile(), "20260306,kim01,F,31");
        StartKiosk();
    }
    std::map<std::string, std::string> Metrics() { return Samples(ReadBytes(File("seat.prom"))); }
    // Reads the file anew on each call; a missing name gives an empty text, not an exception.
    std::string Metric(const std::string& name) { return Metrics()[name]; }
};

TEST_F(SeatMetricsTest, EachEventOfTheSeatIsInTheFileAtOnce) {
    Start();
    ASSERT_TRUE(fs::exists(File("seat.prom"))) << "written at start";
    EXPECT_EQ(Metrics().count("nilo_vod_info{version=\"1.0.0.1\",server=\"http://vod.example.org:5560/authsvl\","
                              "macaddr=\"001A2B3C4D5E\",ipaddr=\"10.0.0.7\"}"),
              1u);
    const std::string started = Metric("nilo_vod_start_time_seconds");
    EXPECT_EQ(started, "1772755200");

    struct Step {
        const char* what;
        std::function<void()> act;
        std::map<std::string, std::string> expect;
    };
    // The steps share one kiosk and its counters run on, so the figures hold only in this order.
    // The actions run later, in the loop, so navigations.back() is the latest address at that
    // moment.
    const std::vector<Step> steps = {
        {"the portal loads", [&] { headless::FireDocumentComplete(Portal(), Browser().navigations.back()); },
         {{"nilo_vod_portal_up", "1"}, {"nilo_vod_portal_failures_total", "0"}}},
        {"the portal fails", [&] { headless::FireNavigateError(Portal(), Browser().navigations.back(), 503); },
         {{"nilo_vod_portal_up", "0"}, {"nilo_vod_portal_failures_total", "1"}}},
        {"its retry fails 5 s later", [&] {
             // A failed retry belongs to the same outage: the failure count stays 1 while the
             // outage time grows to 5 s.
             headless::Advance(5000);
             headless::FireNavigateError(Portal(), Browser().navigations.back(), 503);
         },
         {{"nilo_vod_portal_up", "0"}, {"nilo_vod_portal_failures_total", "1"},
          {"nilo_vod_portal_outage_seconds_total", "5"}}},
        {"it loads 10 s later", [&] {
             // The outage ends here with 5 + 10 = 15 s, counted from the first failure and not
             // from the last retry.
             headless::Advance(10000);
             headless::FireDocumentComplete(Portal(), Browser().navigations.back());
         },
         {{"nilo_vod_portal_up", "1"}, {"nilo_vod_portal_outage_seconds_total", "15"}}},
        {"a video opens", [&] {
             headless::FireBeforeNavigate2(Portal(), u"mms://media.example.invalid/vod/a.wmv#A");
             headless::Advance(200);
         },
         {{"nilo_vod_videos_played_total", "1"}, {"nilo_vod_player_shown", "1"}}},
        {"it cannot be played", [&] {
             // A failed video leaves the player on screen, so player_shown stays 1 until the
             // viewer closes it in the next step.
             RaisePlayerEvent(*FilmWindow()->m_pPlayer, PlayerEvent{mediaplayer::DISPID_MEDIAERROR, u""});
         },
         {{"nilo_vod_video_failures_total", "1"}, {"nilo_vod_player_shown", "1"}}},
        {"the viewer closes it", [&] {
             // Post only queues the key; Pump delivers it.
             headless::Post(FilmWindow(), WM_KEYDOWN, VK_ESCAPE);
             headless::Pump();
         },
         {{"nilo_vod_player_shown", "0"}}},
        {"an address is refused", [&] { headless::FireBeforeNavigate2(Portal(), u"file:///etc/passwd"); },
         {{"nilo_vod_refused_navigations_total", "1"}}},
        {"the page process dies", [&] { headless::FirePageProcessGone(Portal(), u"http://x/", PAGE_PROCESS_CRASHED); },
         {{"nilo_vod_page_process_restarts_total", "1"}}},
        {"a new visitor", [&] {
             WriteBytes(CertifyFile(), "20260306,lee02,M,45");
             headless::Advance(1000);
         },
         {{"nilo_vod_visitor_resets_total", "1"}}},
        {"the idle time", [&] {
             // Input starts the idle time afresh, so its full minute runs from here. The identity
             // file is unchanged, so the checks during that minute add no reset and the count goes
             // from 1 to 2.
             headless::Input();
             headless::Advance(60000);
         },
         {{"nilo_vod_visitor_resets_total", "2"}, {"nilo_vod_start_time_seconds", started}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const auto metrics = Metrics();
        // A missing name is compared as a dash, so it shows as a plain mismatch instead of an
        // exception from at().
        for (const auto& [name, value] : step.expect) EXPECT_EQ(metrics.count(name) ? metrics.at(name) : "-", value) << name;
    }
    // Nothing of a visitor: no identity field, no address a visitor opened.
    const std::string text = ReadBytes(File("seat.prom"));
    // The equals sign in age= is needed, as the metric name nilo_vod_page_process_restarts_total
    // contains "age" itself. The question mark would betray the query part of an address.
    for (const char* trace : {"kim01", "lee02", "20260306", "ltime", "gender", "age=", "mms:", "passwd", "?"})
        EXPECT_EQ(text.find(trace), std::string::npos) << trace;
    EXPECT_TRUE(fs::exists(File("seat.prom")));
    EXPECT_FALSE(fs::exists(File("seat.prom.writing"))) << "no file left half written";
}

TEST_F(SeatMetricsTest, TheFileIsWrittenAgainEveryMinute) {
    Start();
    const std::string first = Metric("nilo_vod_last_update_time_seconds");
    // One millisecond short of the minute nothing has changed, though the identity file was
    // checked each second meanwhile.
    headless::Advance(59999);
    EXPECT_EQ(Metric("nilo_vod_last_update_time_seconds"), first);
    headless::Advance(1);
    EXPECT_EQ(std::stoll(Metric("nilo_vod_last_update_time_seconds")) - std::stoll(first), 60);
    // The idle time set in Start is a minute as well, so the period is checked to show that the
    // file has its own timer.
    EXPECT_EQ(headless::TimerPeriod(*kiosk, TIMER_WRITE_METRICS), 60000u);
}

TEST_F(SeatMetricsTest, AFileThatCannotBeWrittenIsLoggedOnceAndTheKioskGoesOn) {
    WriteConfig("[CONFIG]\nenable_log=1\nmetrics_file=" + U8(WindowsPath(File("missing/seat.prom"))) + "\n");
    StartKiosk();
    // Three minutes of timed writes fail after the one at start, and the refusal below is one more
    // event to write: a single log line covers them all.
    headless::Advance(180000);
    headless::FireBeforeNavigate2(Portal(), u"ftp://x/");
    const auto texts = LogTexts(Log());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "[Metrics] CANNOT WRITE " + U8(WindowsPath(File("missing/seat.prom")))),
              1);
    EXPECT_EQ(Browser().navigations.size(), 1u) << "the kiosk runs on";

    // It can be written again: then written, and a later failure logged anew.
    fs::create_directory(File("missing"));
    headless::Advance(60000);
    EXPECT_TRUE(fs::exists(File("missing/seat.prom")));
}

TEST_F(SeatMetricsTest, WithoutMetricsFileNothingIsWritten) {
    WriteConfig("[CONFIG]\nenable_log=1\n");
    StartKiosk();
    headless::Advance(120000);
    EXPECT_EQ(headless::TimerPeriod(*kiosk, TIMER_WRITE_METRICS), 0u);
    for (const auto& entry : fs::directory_iterator(TestFolder()))
        EXPECT_NE(entry.path().extension(), ".prom") << entry.path();
}

TEST_F(SeatMetricsTest, TheSystemLogGetsEachLineWithItsPriority) {
    WriteConfig("[CONFIG]\nenable_log=1\n");
    StartKiosk();
    headless::FireBeforeNavigate2(Portal(), u"ftp://x/");
    headless::FireNavigateError(Portal(), Browser().navigations.back(), INET_E_CANNOT_CONNECT);
    headless::FirePageProcessGone(Portal(), u"http://x/", PAGE_PROCESS_OVER_MEMORY_LIMIT);
    const auto texts = LogTexts(Log());
    const auto system = headless::SystemLog();
    ASSERT_EQ(system.size(), texts.size()) << "every VOD.log line, and no other";
    std::vector<std::pair<int, std::string>> got;
    for (size_t i = 0; i < system.size(); ++i) {
        EXPECT_EQ(U8(system[i].second), texts[i]) << "the same text";
        got.push_back({system[i].first, texts[i].substr(0, 5)});
    }
    // The numbers are syslog severities: 6 informational, 4 warning, 3 error. Five characters are
    // enough to tell these kinds of line apart, "[OnBe" being the start of [OnBeforeNavigate2].
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                       {6, "-----"}, {6, "http:"}, {4, "[OnBe"}, {3, "[OnNa"}, {3, "[OnPa"}}))
        << "START and the address, a refusal, a failed portal, a page process gone";
}

}  // namespace
}  // namespace nilo::test
