// The boundary between visitors: when a session ends (idle time, a new
// identity), what the seat then forgets, and what never ends one (a film,
// nobody at the seat, reset_idle_minutes=0).
#include "app/AboutDlg.h"
#include "app/MORAVEL_PLAYER.h"
#include "kiosk_fixture.h"
#include "portal/visitor_session.h"
#include "platform/adapters.h"
#include "platform/code_page.h"

#include <algorithm>
#include <string>
#include <vector>

namespace nilo::test {
namespace {

using namespace mediaplayer;

const std::string kPortal = "http://vod.example.org:5560/authsvl?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&atype=0";
const std::u16string kVideoLink = u"mms://media.example.invalid/vod/movie01.wmv#Autumn%20Rain";
constexpr uint64_t kMinute = 60000;

class VisitorSessionTest : public KioskTest {
protected:
    void SetUp() override {
        KioskTest::SetUp();
        headless::SetAdapterLists({{SeatAdapter()}});
    }

    void Start(const std::string& config) {
        WriteConfig("[CONFIG]\nenable_log=1\n" + config);
        StartKiosk();
        page = std::make_shared<headless::ScriptedDocument>();
        page->script->Define(u"updateViewContent");
        Browser().SetDocument(page);
        // Input from now on is the visitor's, not what came before the start.
        headless::Advance(1000);
    }

    // The log after START and the first portal address.
    std::vector<std::string> LaterLines() {
        auto texts = LogTexts(Log());
        return std::vector<std::string>(texts.begin() + 2, texts.end());
    }

    // The visitor clicks a video link (a page may also open one by itself);
    // the film then plays unless it never loads.
    // The film is two hours long unless said otherwise (0: a live stream).
    void OpenVideo(bool byTheVisitor = true, bool plays = true, double seconds = 2 * 3600) {
        if (byTheVisitor) headless::Input();
        headless::FireBeforeNavigate2(Portal(), kVideoLink);
        headless::Advance(200);
        ASSERT_TRUE(FilmWindow() && FilmWindow()->IsWindowVisible());
        headless::PlayerOf(*FilmWindow()->m_pPlayer)->SetDuration(seconds);
        if (plays) SetPlayState(wmppsPlaying);
    }
    void SetPlayState(int32_t state) { headless::PlayerOf(*FilmWindow()->m_pPlayer)->SetPlayState(state); }
    void CloseVideo() {
        headless::Post(FilmWindow(), WM_KEYDOWN, VK_ESCAPE);
        headless::Pump();
    }

    std::shared_ptr<headless::ScriptedDocument> page;
};

// What a visitor does, step by step, and what the seat then did: how many
// times it forgot a visitor, and the log lines after START and the first
// portal address.
TEST_F(VisitorSessionTest, IdleSequencesEndSessionsOnlyWhenSomebodyLeftTheSeat) {
    enum Kind { Wait, Touch, Play, Close, Pause, End, NeverLoads, PageOpensFilm, PlayLive, PlayShort };
    struct Step {
        Kind kind;
        uint64_t ms = 0;
    };
    struct Case {
        const char* what;
        std::string config;
        std::vector<Step> steps;
        int resets;
    };
    const std::string oneMinute = "reset_idle_minutes=1\n";
    const Case cases[] = {
        {"nobody comes all day", oneMinute, {{Wait, 8 * 60 * kMinute}}, 0},
        {"a click, then a minute less a millisecond", oneMinute, {{Wait, 5000}, {Touch}, {Wait, kMinute - 1}}, 0},
        {"a click, then a minute", oneMinute, {{Wait, 5000}, {Touch}, {Wait, kMinute}}, 1},
        {"input every 50 s keeps the session",
         oneMinute,
         {{Touch}, {Wait, 50000}, {Touch}, {Wait, 50000}, {Touch}, {Wait, 50000}, {Touch}, {Wait, 59999}},
         0},
        {"after a reset nobody comes: no second one", oneMinute, {{Touch}, {Wait, 60 * kMinute}}, 1},
        {"two visitors one after the other", oneMinute, {{Touch}, {Wait, 2 * kMinute}, {Touch}, {Wait, 2 * kMinute}}, 2},
        {"a film longer than the idle time is not cut", oneMinute, {{Play}, {Wait, 30 * kMinute}}, 0},
        {"the count starts again when the player closes",
         oneMinute,
         {{Play}, {Wait, 30 * kMinute}, {Close}, {Wait, kMinute - 1}},
         0},
        {"a minute after the player closed", oneMinute, {{Play}, {Wait, 30 * kMinute}, {Close}, {Wait, kMinute}}, 1},
        // Only a film that plays holds the seat; its stop is seen within kFilmCheckMs.
        {"a paused film, not yet a minute",
         oneMinute,
         {{Play}, {Wait, 10 * kMinute}, {Pause}, {Wait, kMinute - kFilmCheckMs - 1}},
         0},
        {"a film paused for a minute", oneMinute, {{Play}, {Wait, 10 * kMinute}, {Pause}, {Wait, kMinute}}, 1},
        {"a film left at its end", oneMinute, {{Play}, {Wait, 10 * kMinute}, {End}, {Wait, kMinute}}, 1},
        {"a short film's end starts the count, not the click",
         oneMinute,
         {{Play}, {Wait, 30000}, {End}, {Wait, kMinute - kFilmCheckMs - 1}},
         0},
        {"a minute after a short film's end", oneMinute, {{Play}, {Wait, 30000}, {End}, {Wait, kMinute}}, 1},
        {"a film that never loads", oneMinute, {{NeverLoads}, {Wait, kMinute}}, 1},
        {"a film a page opened by itself", oneMinute, {{Touch}, {Wait, 10000}, {PageOpensFilm}, {Wait, kMinute}}, 1},
        // A film playing past its own length (a loop, a lie) or a live stream
        // holds the seat only so long after the visitor's last touch.
        {"a 10-minute film still playing, not yet its length and an idle time",
         oneMinute,
         {{PlayShort}, {Wait, 11 * kMinute - 2 * kFilmCheckMs}},
         0},
        {"a 10-minute film still playing after 11 minutes and a check",
         oneMinute,
         {{PlayShort}, {Wait, 11 * kMinute + kFilmCheckMs}},
         1},
        {"a touch while it plays starts its length again",
         oneMinute,
         {{PlayShort}, {Wait, 9 * kMinute}, {Touch}, {Wait, 11 * kMinute - 2 * kFilmCheckMs}},
         0},
        {"a live stream, not yet three idle times", oneMinute, {{PlayLive}, {Wait, 3 * kMinute - 2 * kFilmCheckMs}}, 0},
        {"a live stream left three idle times", oneMinute, {{PlayLive}, {Wait, 3 * kMinute + kFilmCheckMs}}, 1},
        {"the default is ten minutes", "", {{Touch}, {Wait, 10 * kMinute - 1}}, 0},
        {"ten minutes by default", "", {{Touch}, {Wait, 10 * kMinute}}, 1},
        {"0 turns it off", "reset_idle_minutes=0\n", {{Touch}, {Wait, 24 * 60 * kMinute}}, 0},
        {"a negative value turns it off", "reset_idle_minutes=-5\n", {{Touch}, {Wait, 24 * 60 * kMinute}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Start(c.config);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Wait: headless::Advance(step.ms); break;
            case Touch: headless::Input(); break;
            case Play: OpenVideo(); break;
            case Close: CloseVideo(); break;
            case Pause: SetPlayState(wmppsPaused); break;
            case End: SetPlayState(wmppsMediaEnded); break;
            case NeverLoads: OpenVideo(true, false); break;
            case PageOpensFilm: OpenVideo(false); break;
            case PlayLive: OpenVideo(true, true, 0); break;
            case PlayShort: OpenVideo(true, true, 600); break;
            }
        }
        EXPECT_EQ(Browser().forgotten, c.resets);
        std::vector<std::string> expected;
        const std::string reason = c.config.empty() ? "idle 10 min" : "idle 1 min";
        for (int i = 0; i < c.resets; ++i) expected.insert(expected.end(), {"[Reset] " + reason, kPortal});
        std::vector<std::string> lines = LaterLines();
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("mms:", 0) == 0; }),
                    lines.end());  // the video links caught
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(Browser().navigations.size(), size_t(1 + c.resets)) << "each reset opens the portal once";
        TearDown();
    }
}

TEST_F(VisitorSessionTest, TheTimerIsTheFourthAndFollowsTheTimeLeft) {
    Start("reset_idle_minutes=2\n");
    EXPECT_EQ(headless::TimerPeriod(*kiosk, TIMER_VISITOR_IDLE), 2 * kMinute);
    headless::Advance(29000);
    headless::Input();
    headless::Advance(90000);  // the tick, 2 min after the start, finds the visitor 90 s quiet
    EXPECT_EQ(headless::TimerPeriod(*kiosk, TIMER_VISITOR_IDLE), 30000u);
    EXPECT_EQ(Browser().forgotten, 0);

    Start("reset_idle_minutes=0\n");
    EXPECT_EQ(headless::TimerPeriod(*kiosk, TIMER_VISITOR_IDLE), 0u) << "never armed";
}

TEST_F(VisitorSessionTest, TheEndOfASessionForgetsTheVisitorThenOpensThePortalAfresh) {
    Start("reset_idle_minutes=1\n");
    OpenVideo();
    auto& player = *FilmWindow();
    auto& control = *headless::PlayerOf(*player.m_pPlayer);
    for (int i = 0; i < 3; ++i) headless::Post(&player, WM_KEYDOWN, VK_UP);
    headless::Pump();
    ASSERT_EQ(control.settings->properties[DISPID_VOLUME].lVal, 65);
    CloseVideo();
    ASSERT_EQ(page->script->functions[u"updateViewContent"].calls.size(), 1u) << "the page is told as usual";

    headless::SetAdapterLists({{AdapterSpec{"eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5f}, "10.0.0.8", 2}}});
    headless::Advance(kMinute);
    EXPECT_EQ(Browser().forgotten, 1);
    EXPECT_EQ(control.settings->properties[DISPID_VOLUME].lVal, 50) << "the volume is back at the control's own";
    EXPECT_EQ(U8(Browser().navigations.back()),
              "http://vod.example.org:5560/authsvl?macaddr=001A2B3C4D5F&ipaddr=10.0.0.8&atype=0")
        << "the address read anew";
    EXPECT_EQ(page->script->functions[u"updateViewContent"].calls.size(), 1u) << "told once, before the reset";
}

TEST_F(VisitorSessionTest, ANewIdentityEndsTheSessionAndAnUnreadableFileDoesNot) {
    ConfigureCertifyType(1, "certify_interval=1\nreset_idle_minutes=0\n");
    WriteBytes(CertifyFile(), "T1,kim01,M,25");
    StartKiosk();
    page = std::make_shared<headless::ScriptedDocument>();
    page->script->Define(u"updateViewContent");
    Browser().SetDocument(page);
    OpenVideo();

    headless::Advance(5000);  // the same id: nothing
    EXPECT_EQ(Browser().forgotten, 0);
    WriteBytes(CertifyFile(), "T2,lee02,F,31");
    headless::Advance(1000);
    EXPECT_EQ(Browser().forgotten, 1);
    EXPECT_FALSE(FilmWindow()->IsWindowVisible());
    EXPECT_TRUE(page->script->functions[u"updateViewContent"].calls.empty()) << "a new identity does not tell the page";

    // The file goes: the identity becomes empty once (a new visitor), then
    // every tick opens the portal again with the same empty one.
    fs::remove(CertifyFile());
    headless::Advance(3000);
    EXPECT_EQ(Browser().forgotten, 2);
    const auto texts = LogTexts(Log());
    const std::string server = "http://vod.example.org:5560/authsvl?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7";
    const std::string empty = server + "&ltime=&id=&gender=&age=&atype=1";
    const std::vector<std::string> tail(texts.end() - 6, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"[Reset] new identity", server + "&ltime=T2&id=lee02&gender=F&age=31&atype=1",
                                             "[Reset] new identity", empty, empty, empty}));
}

TEST_F(VisitorSessionTest, TheAboutBoxClosesAtTheEndOfASessionAndAfterAMinute) {
    for (const char* config : {"reset_idle_minutes=1\n", "reset_idle_minutes=0\n"}) {
        SCOPED_TRACE(config);
        Start(config);
        headless::Input();
        uint64_t openedFor = 0;
        theApp.m_pMainWnd = kiosk.get();
        headless::SetIdleHandler([&] {
            // The box stays up as long as nothing closes it, a second at a time.
            headless::Advance(1000);
            openedFor += 1000;
            return openedFor < 10 * kMinute;
        });
        headless::Post(kiosk.get(), WM_SYSCOMMAND, IDM_ABOUTBOX);
        headless::Pump();
        headless::SetIdleHandler(nullptr);
        theApp.m_pMainWnd = nullptr;
        EXPECT_EQ(openedFor, 60000u) << "closed at the reset or by its own minute, whichever comes first";
        EXPECT_TRUE(kiosk->IsWindowEnabled()) << "the kiosk takes input again";
    }
}

// The session alone, on a clock that wraps.
TEST(VisitorSession, CountsAcrossTheTickCountsWrap) {
    VisitorSession session(10);
    const DWORD start = 0xFFFFFFFFu - 5 * 60000;
    session.Began(start, start - 1000);
    EXPECT_FALSE(session.Idle(start + 60000, start + 30000, false).ends);
    const auto quiet = session.Idle(start + 30000 + 10 * 60000, start + 30000, false);
    EXPECT_TRUE(quiet.ends) << "ten minutes after the input, across the wrap";
    EXPECT_EQ(ToUtf8(quiet.reason), "idle 10 min");
}

}  // namespace
}  // namespace nilo::test
