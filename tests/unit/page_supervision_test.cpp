// The page's process: when it dies or stops answering, one log line and the
// portal opened afresh; a film that plays goes on.
#include "kiosk_fixture.h"
#include "platform/control_contract.h"

#include <string>
#include <vector>

namespace nilo::test {
namespace {

using namespace webbrowser;

// The address the kiosk is expected to build for the seat's adapter set in SetUp(). It is narrow
// text because it is compared with log lines and with addresses passed through U8().
const std::string kPortal = "http://vod.example.org:5560/authsvl?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&atype=0";
// Differs from the portal so that a test can tell the two apart: the log line must name the page
// that was lost, while the load that follows must go to the portal.
const std::u16string kOther = u"http://other.example.invalid/page.html";

class PageSupervisionTest : public KioskTest {
protected:
    // Adapter and configuration come before the start, because the portal's address and the log
    // depend on them. The completed document ends the first load, so each test begins with a
    // portal that has opened.
    void SetUp() override {
        KioskTest::SetUp();
        headless::SetAdapterLists({{SeatAdapter()}});
        WriteConfig("[CONFIG]\nenable_log=1\n");
        StartKiosk();
        headless::FireDocumentComplete(Portal(), Browser().navigations.back());
    }

    // Skips the two lines that the start itself writes. The log must hold at least those two, or
    // begin() + 2 would run past the end.
    std::vector<std::string> LaterLines() {
        auto texts = LogTexts(Log());
        return std::vector<std::string>(texts.begin() + 2, texts.end());
    }
    // The load made in SetUp() counts, so the value is 1 before anything happens and 2 after one
    // reopening.
    size_t Loads() { return Browser().navigations.size(); }
    // 0 means that the timer is not running.
    UINT HungTimer() { return headless::TimerPeriod(*kiosk, TIMER_PAGE_HUNG); }
};

TEST_F(PageSupervisionTest, AProcessThatEndsIsLoggedOnceAndThePortalOpensAfresh) {
    struct Case {
        const char* what;
        int32_t reason;
        std::string line;
    };
    const Case cases[] = {
        {"crash", PAGE_PROCESS_CRASHED, "[OnPageProcessGone] crashed http://other.example.invalid/page.html"},
        {"memory ceiling", PAGE_PROCESS_OVER_MEMORY_LIMIT,
         "[OnPageProcessGone] memory limit http://other.example.invalid/page.html"},
        {"ended by somebody else", PAGE_PROCESS_ENDED, "[OnPageProcessGone] ended http://other.example.invalid/page.html"},
        {"it held the kiosk's navigation", PAGE_PROCESS_HELD_NAVIGATION,
         "[OnPageProcessGone] not responding http://other.example.invalid/page.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh kiosk. On a shared one the second loss would come within a minute
        // of the first, so the portal would wait 5 s and a second log line would appear.
        SetUp();
        headless::FireBeforeNavigate2(Portal(), kOther);
        headless::FirePageProcessGone(Portal(), kOther, c.reason);
        EXPECT_EQ(LaterLines(), std::vector<std::string>{c.line}) << "one line; the portal address is not logged again";
        ASSERT_EQ(Loads(), 2u);
        EXPECT_EQ(U8(Browser().navigations.back()), kPortal);
        TearDown();
    }
}

// A portal whose page is lost at every load (it passes the memory ceiling as
// it loads) is opened again after growing waits behind the offline page, as
// an unreachable portal is; a page that lived a minute starts the count anew.
TEST_F(PageSupervisionTest, PagesLostOneAfterAnotherWaitLongerEachTime) {
    struct Loss {
        uint64_t livedMs;  // since the page in place of the last lost one opened
        unsigned wait;     // before the portal opens again; 0 at once
    };
    // The first loss reopens at once. Each further page that lived only 2 s doubles the wait, from
    // 5 s to 40 s, and the next step stops at 60 s instead of 80. A page that lived 60000 ms
    // clears the count: its loss reopens at once, and the one after it waits 5 s again.
    const Loss losses[] = {{3000, 0}, {2000, 5000}, {2000, 10000}, {2000, 20000}, {2000, 40000},
                           {2000, 60000}, {2000, 60000}, {60000, 0}, {1000, 5000}};
    // All losses hit the same kiosk, so the order of the table matters: each wait follows from the
    // losses before it.
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.livedMs);
        headless::Advance(loss.livedMs);
        const size_t loads = Loads(), offline = Browser().alternatePages.size(), lines = LaterLines().size();
        headless::FirePageProcessGone(Portal(), Browser().navigations.back(), PAGE_PROCESS_OVER_MEMORY_LIMIT);
        const auto later = LaterLines();
        if (loss.wait == 0) {
            EXPECT_EQ(Loads(), loads + 1) << "opened at once";
            EXPECT_EQ(later.size(), lines + 1);
            continue;
        }
        // One line for the loss itself and one that announces the wait. A reopening at once writes
        // only the first.
        ASSERT_EQ(later.size(), lines + 2);
        EXPECT_EQ(later.back(), "[OnPageProcessGone] lost again within 60 s: the portal opens in " +
                                    std::to_string(loss.wait / 1000) + " s");
        EXPECT_EQ(Browser().alternatePages.size(), offline + 1) << "the offline page meanwhile";
        headless::Advance(loss.wait - 1);
        EXPECT_EQ(Loads(), loads);
        headless::Advance(1);
        EXPECT_EQ(Loads(), loads + 1);
        EXPECT_EQ(U8(Browser().navigations.back()), kPortal);
    }
}

TEST_F(PageSupervisionTest, APortalThatFailsAfterwardsIsRetriedByTheRecovery) {
    headless::FirePageProcessGone(Portal(), Browser().navigations.back(), PAGE_PROCESS_CRASHED);
    ASSERT_EQ(Loads(), 2u);
    // The reopened portal now fails as an unreachable one does, and the recovery takes over with
    // its first wait of 5 s. The page loss just before does not lengthen it.
    EXPECT_TRUE(headless::FireNavigateError(Portal(), Browser().navigations.back(), INET_E_CANNOT_CONNECT));
    EXPECT_EQ(headless::TimerPeriod(*kiosk, TIMER_RETRY_PORTAL), 5000u);
    headless::Advance(5000);
    EXPECT_EQ(Loads(), 3u);
}

TEST_F(PageSupervisionTest, APageThatStopsAnsweringHasTenSeconds) {
    headless::FirePageResponsive(Portal(), false);
    EXPECT_EQ(HungTimer(), 10000u);
    headless::Advance(4000);
    headless::FirePageResponsive(Portal(), false);  // told again: the grace does not start over
    // 4000 + 5999 = 9999 ms since the first report. Had the second report restarted the grace, the
    // last millisecond would change nothing and the end would come only at 14000.
    headless::Advance(5999);
    EXPECT_EQ(Loads(), 1u);
    headless::Advance(1);
    // The kiosk ends the process itself, exactly once, and then goes the usual way of a lost page:
    // one line and one fresh load. The timer must be off afterwards, or it would strike the new
    // page.
    EXPECT_EQ(Browser().Log().Count("browser", DISPID_ENDPAGEPROCESS, DISPATCH_METHOD), 1u);
    EXPECT_EQ(LaterLines(), std::vector<std::string>{"[OnPageProcessGone] not responding " + kPortal});
    EXPECT_EQ(Loads(), 2u);
    EXPECT_EQ(HungTimer(), 0u);
}

TEST_F(PageSupervisionTest, APageThatAnswersAgainIsLeftAlone) {
    headless::FirePageResponsive(Portal(), false);
    headless::Advance(9000);
    headless::FirePageResponsive(Portal(), true);
    EXPECT_EQ(HungTimer(), 0u);
    // Long past the ten seconds, which shows that the answer cancelled the timer rather than
    // postponing it.
    headless::Advance(60000);
    EXPECT_EQ(Browser().Log().Count("browser", DISPID_ENDPAGEPROCESS, DISPATCH_METHOD), 0u);
    EXPECT_TRUE(LaterLines().empty());
}

TEST_F(PageSupervisionTest, AFilmPlaysOnAndItsPageIsToldWhenItCloses) {
    auto page = std::make_shared<headless::ScriptedDocument>();
    auto& report = page->script->Define(u"updateViewContent");
    Browser().SetDocument(page);
    headless::FireBeforeNavigate2(Portal(), u"mms://media.example.invalid/vod/movie01.wmv#Rain");
    headless::Advance(200);
    auto& player = *FilmWindow();
    ASSERT_TRUE(player.IsWindowVisible());

    // The process dies while the film runs. The portal is reopened behind it, but the player
    // window must stay visible and its control must get no close call.
    headless::FirePageProcessGone(Portal(), Browser().navigations.back(), PAGE_PROCESS_CRASHED);
    EXPECT_TRUE(player.IsWindowVisible()) << "the film plays on";
    EXPECT_EQ(headless::PlayerOf(*player.m_pPlayer)->Log().Count("player", mediaplayer::DISPID_CLOSE, DISPATCH_METHOD), 0u);
    headless::Post(&player, WM_KEYDOWN, VK_ESCAPE);
    headless::Pump();
    // The identifier survives the loss of the page that held the link, so closing the film still
    // reports movie01, and only once.
    ASSERT_EQ(report.calls.size(), 1u);
    EXPECT_EQ(U8(report.calls[0][0].bstrVal), "movie01");
}

}  // namespace
}  // namespace nilo::test
