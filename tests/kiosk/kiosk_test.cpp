// The kiosk apart from any window and any backend: its decisions, driven
// through plain events and a clock of the test's own, seen as what it asks of
// the browser, the player and the window. Its files are real: the settings in
// a folder of the test's, the log beside this program, as the kiosk's is.
#include "app/kiosk.h"
#include "common/event_log.h"
#include "support/files_and_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace nilo::test {
namespace {

struct RecordedBrowser : PortalBrowser {
    bool present = true;
    std::vector<std::u16string> opened, offline, told;
    int forgotten = 0, ended = 0;
    bool Present() const override { return present; }
    void Open(const std::u16string& url) override { opened.push_back(url); }
    void ShowOffline(const std::u16string& url) override { offline.push_back(url); }
    void ForgetVisitor() override { ++forgotten; }
    void EndPageProcess() override { ++ended; }
    void TellWatched(const std::u16string& contentId) override { told.push_back(contentId); }
};

struct RecordedPlayer : FilmPlayer {
    bool window = true, made = false, playing = false;
    double seconds = 2 * 3600;  // the film's length
    std::vector<std::u16string> shown, fetchedAhead;
    int hidden = 0, restored = 0;
    bool Show(const VideoLink& link) override {
        if (!window) return false;
        made = true;
        shown.push_back(link.url);
        return true;
    }
    bool HasWindow() const override { return made; }
    bool Playing() const override { return playing; }
    double FilmSeconds() const override { return seconds; }
    void FetchAhead(const std::u16string& url) override { fetchedAhead.push_back(url); }
    void Hide() override { ++hidden; }
    void RestoreDefaults() override { ++restored; }
};

struct RecordedWindow : KioskWindow {
    std::map<UINT_PTR, UINT> timers;  // the running ones and their periods
    int dialogsClosed = 0, ended = 0, logSwitch = -1;
    void End() override { ++ended; }
    // Passed on, for the tests read the log the kiosk writes.
    void SwitchLog(int enableLog) override { g_bEnableLog = logSwitch = enableLog; }
    void ArmTimer(UINT_PTR id, UINT elapse) override { timers[id] = elapse; }
    void StopTimer(UINT_PTR id) override { timers.erase(id); }
    void CloseDialogs() override { ++dialogsClosed; }
    UINT Period(UINT_PTR id) const { return timers.count(id) ? timers.at(id) : 0; }
};

// Time moves only when the test moves it; the visitor touches the seat when it says.
struct SetClock : SeatClock {
    DWORD now = 0, lastInput = 0;
    DWORD Now() const override { return now; }
    DWORD LastInput() const override { return lastInput; }
    void Advance(DWORD ms) { now += ms; }
    void Input() { lastInput = now; }
};

const std::u16string kVideo = u"mms://media.example.invalid/vod/movie01.wmv#Autumn%20Rain";

// The settings' folder, one for the test process.
const fs::path& SettingsFolder() {
    static const fs::path folder = MadeFolder("nilo-kiosk");
    return folder;
}

class KioskAlone : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(SettingsFolder())) fs::remove_all(entry.path());
        fs::remove(LogFile());
        SetACP(CP_UTF8);
        g_bEnableLog = 0;
    }
    void TearDown() override { g_bEnableLog = 0; }

    void WriteConfig(const std::string& text) { WriteBytes(SettingsFolder() / "config.ini", text); }
    void Configure() { seat.Configure(WindowsPath(SettingsFolder()) + u"\\"); }
    // The kiosk's log, which it keeps beside its program.
    static fs::path LogFile() { return fs::read_symlink("/proc/self/exe").parent_path() / "VOD.log"; }
    std::string Log() const { return ReadBytes(LogFile()); }

    // The kiosk configured from the test's folder and opened, as start-up does.
    void Start(const std::string& config = "") {
        WriteConfig("[CONFIG]\nenable_log=1\n" + config);
        Configure();
        seat.Open();
    }
    // A second on, the visitor clicks the film's link and the player opens.
    void VisitorOpensTheFilm() {
        clock.Advance(1000);
        clock.Input();
        seat.OnNavigation(kVideo, NavigationTarget::TopLevel);
        seat.OnTimer(TIMER_OPEN_PLAYER);
    }
    // The portal as the kiosk opened it: the first address it opened.
    std::u16string OpenedPortal() const { return browser.opened.at(0); }

    RecordedBrowser browser;
    RecordedPlayer player;
    RecordedWindow window;
    SetClock clock;
    Kiosk seat{browser, player, window, clock};
};

TEST_F(KioskAlone, OpensThePortalAtStartAndLogsItsAddress) {
    Start();
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_NE(Log().find(U8(OpenedPortal())), std::string::npos);
}

// The window is told the switch as config.ini gives it; off, the portal's
// opening leaves no log behind.
TEST_F(KioskAlone, TheLogIsSwitchedAsTheConfigurationSays) {
    for (int setting : {0, 7}) {
        SCOPED_TRACE(setting);
        WriteConfig("[CONFIG]\nenable_log=" + std::to_string(setting) + "\n");
        Configure();
        EXPECT_EQ(window.logSwitch, setting);
    }
    window.SwitchLog(0);
    seat.Open();
    EXPECT_FALSE(fs::exists(LogFile()));
}

TEST_F(KioskAlone, WithoutABrowserNothingIsOpenedOrLoggedAsOpened) {
    browser.present = false;
    Start();
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_EQ(Log().find("http"), std::string::npos) << Log();
}

TEST_F(KioskAlone, AVideoLinkIsCancelledAndPlayedFromTheTimerAndItsPageToldWhenTheViewerCloses) {
    Start();
    EXPECT_TRUE(seat.OnNavigation(kVideo, NavigationTarget::TopLevel));
    // Not from inside the browser's event: the timer opens it.
    EXPECT_TRUE(player.shown.empty());
    EXPECT_EQ(window.Period(TIMER_OPEN_PLAYER), 200u);
    EXPECT_EQ(player.fetchedAhead, std::vector<std::u16string>{u"http://media.example.invalid/vod/movie01.wmv"});

    seat.OnTimer(TIMER_OPEN_PLAYER);
    EXPECT_EQ(window.Period(TIMER_OPEN_PLAYER), 0u);
    EXPECT_EQ(player.shown, std::vector<std::u16string>{u"http://media.example.invalid/vod/movie01.wmv"});
    EXPECT_EQ(seat.Metrics().Figures().videosPlayed, 1u);

    seat.OnPlayerClosed();
    EXPECT_EQ(browser.told, std::vector<std::u16string>{u"movie01"});
}

TEST_F(KioskAlone, APlayerWithNoWindowIsTriedAgainByTheNextLink) {
    Start();
    player.window = false;
    seat.OnNavigation(kVideo, NavigationTarget::TopLevel);
    seat.OnTimer(TIMER_OPEN_PLAYER);
    EXPECT_EQ(seat.Metrics().Figures().videosPlayed, 0u);
    player.window = true;
    seat.OnNavigation(kVideo, NavigationTarget::TopLevel);
    seat.OnTimer(TIMER_OPEN_PLAYER);
    EXPECT_EQ(player.shown.size(), 1u);
}

TEST_F(KioskAlone, EachNavigationIsLetGoOrStoppedAsItsKindWants) {
    struct Case {
        std::u16string url;
        NavigationTarget target;
        bool cancelled, playerPutAway, refusedCounted;
    } cases[] = {
        {u"http://portal.example.invalid/list.jsp", NavigationTarget::TopLevel, false, false, false},
        {u"file:///etc/passwd", NavigationTarget::TopLevel, true, false, true},
        {u"http://portal.example.invalid/authsvl?x=1", NavigationTarget::TopLevel, false, true, false},
        {kVideo, NavigationTarget::Frame, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.url));
        RecordedBrowser b;
        RecordedPlayer p;
        RecordedWindow w;
        SetClock t;
        Kiosk k{b, p, w, t};
        p.made = true;  // a player window from an earlier film
        EXPECT_EQ(k.OnNavigation(c.url, c.target), c.cancelled);
        EXPECT_EQ(p.hidden, c.playerPutAway ? 1 : 0);
        EXPECT_EQ(k.Metrics().Figures().refusedNavigations, c.refusedCounted ? 1u : 0u);
    }
}

// The browser's events as the controls that are not Windows' raise them:
// each reaches the kiosk once, and the kiosk's answer comes back as Cancel.
TEST_F(KioskAlone, EachBrowserEventInPlainValuesIsHandledAndAnsweredByItsCancel) {
    using namespace webbrowser;
    struct Case {
        const char* what;
        BrowserEvent event;
        bool handled, cancelled;
        size_t offlinePages;
    } cases[] = {
        {"a video link", {DISPID_BEFORENAVIGATE2, false, kVideo}, true, true, 0},
        {"a page of the portal", {DISPID_BEFORENAVIGATE2, false, u"http://vod.example.org:5560/list"}, true, false, 0},
        {"a refused address in a frame", {DISPID_BEFORENAVIGATE2, true, u"file:///etc/passwd"}, true, true, 0},
        {"the page failed", {DISPID_NAVIGATEERROR, false, u"http://vod.example.org:5560/x", 503}, true, true, 1},
        {"a frame failed", {DISPID_NAVIGATEERROR, true, u"http://ads.example.invalid/", 503}, true, false, 0},
        {"the page loaded", {DISPID_DOCUMENTCOMPLETE, false, u"http://vod.example.org:5560/x"}, true, false, 0},
        {"an event the kiosk does not know", {DISPID_NAVIGATE, false, u"http://x/"}, false, false, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedBrowser b;
        RecordedPlayer p;
        RecordedWindow w;
        SetClock t;
        Kiosk k{b, p, w, t};
        EXPECT_EQ(k.OnBrowserEvent(c.event), c.handled);
        EXPECT_EQ(c.event.cancel, c.cancelled);
        EXPECT_EQ(b.offline.size(), c.offlinePages);
    }
}

TEST_F(KioskAlone, APageProcessGoneAndAPageThatStopsAnsweringComeInPlainValuesToo) {
    Start();
    BrowserEvent silent;
    silent.dispid = webbrowser::DISPID_PAGERESPONSIVE;
    silent.responsive = false;
    EXPECT_TRUE(seat.OnBrowserEvent(silent));
    EXPECT_EQ(window.Period(TIMER_PAGE_HUNG), 10000u);

    BrowserEvent gone{webbrowser::DISPID_PAGEPROCESSGONE, false, OpenedPortal(), webbrowser::PAGE_PROCESS_OVER_MEMORY_LIMIT};
    EXPECT_TRUE(seat.OnBrowserEvent(gone));
    EXPECT_EQ(window.Period(TIMER_PAGE_HUNG), 0u);
    EXPECT_EQ(browser.opened.size(), 2u);
    EXPECT_NE(Log().find("memory limit"), std::string::npos) << Log();
}

TEST_F(KioskAlone, AFailedPortalShowsTheOfflinePageAndIsOpenedAgainByTheRetryTimer) {
    Start();
    const std::u16string portal = OpenedPortal();
    EXPECT_TRUE(seat.OnLoadFailed(portal, NavigationTarget::TopLevel, 404));
    EXPECT_EQ(browser.offline, std::vector<std::u16string>{portal});
    EXPECT_EQ(window.Period(TIMER_RETRY_PORTAL), 5000u);

    seat.OnTimer(TIMER_RETRY_PORTAL);
    EXPECT_EQ(browser.opened, (std::vector<std::u16string>{portal, portal}));
    seat.OnLoaded(NavigationTarget::TopLevel);
    EXPECT_EQ(window.Period(TIMER_RETRY_PORTAL), 0u);
    EXPECT_TRUE(seat.Metrics().Figures().portalUp);
}

TEST_F(KioskAlone, AFrameThatFailsOrFinishesLeavesThePageAlone) {
    Start();
    EXPECT_FALSE(seat.OnLoadFailed(u"http://ads.example.invalid/", NavigationTarget::Frame, 500));
    seat.OnLoaded(NavigationTarget::Frame);
    EXPECT_TRUE(browser.offline.empty());
    EXPECT_TRUE(window.timers.count(TIMER_RETRY_PORTAL) == 0);
    EXPECT_FALSE(seat.Metrics().Figures().portalUp);
}

TEST_F(KioskAlone, ALostPageIsReplacedAtOnceAndALossSoonAfterWaitsBehindTheOfflinePage) {
    Start();
    const std::u16string portal = OpenedPortal();
    seat.OnLoaded(NavigationTarget::TopLevel);
    seat.OnPageProcessGone(portal, webbrowser::PAGE_PROCESS_CRASHED);
    EXPECT_EQ(browser.opened.size(), 2u);
    EXPECT_TRUE(browser.offline.empty());

    clock.Advance(1000);
    seat.OnPageProcessGone(portal, webbrowser::PAGE_PROCESS_CRASHED);
    EXPECT_EQ(browser.opened.size(), 2u);
    EXPECT_EQ(browser.offline, std::vector<std::u16string>{portal});
    ASSERT_GT(window.Period(TIMER_RETRY_PORTAL), 0u);
    seat.OnTimer(TIMER_RETRY_PORTAL);
    EXPECT_EQ(browser.opened.size(), 3u);
    EXPECT_EQ(seat.Metrics().Figures().pageProcessRestarts, 2u);
}

TEST_F(KioskAlone, APageThatStopsAnsweringHasItsGraceThenItsProcessEnded) {
    Start();
    seat.OnPageResponsive(false);
    EXPECT_EQ(window.Period(TIMER_PAGE_HUNG), 10000u);
    seat.OnPageResponsive(true);
    EXPECT_EQ(window.Period(TIMER_PAGE_HUNG), 0u);

    seat.OnPageResponsive(false);
    clock.Advance(10000);
    seat.OnTimer(TIMER_PAGE_HUNG);
    EXPECT_EQ(browser.ended, 1);
}

TEST_F(KioskAlone, AnIdleVisitorIsForgottenButNotWhileAFilmPlays) {
    Start("reset_idle_minutes=1\n");
    ASSERT_EQ(window.Period(TIMER_VISITOR_IDLE), 60000u);
    VisitorOpensTheFilm();
    player.playing = true;
    clock.Advance(120000);
    seat.OnTimer(TIMER_VISITOR_IDLE);
    EXPECT_EQ(browser.forgotten, 0);
    EXPECT_GT(window.Period(TIMER_VISITOR_IDLE), 0u);

    // The film paused: it no longer holds the seat.
    player.playing = false;
    clock.Advance(60000);
    seat.OnTimer(TIMER_VISITOR_IDLE);
    clock.Advance(window.Period(TIMER_VISITOR_IDLE));
    seat.OnTimer(TIMER_VISITOR_IDLE);
    EXPECT_EQ(browser.forgotten, 1);
    EXPECT_EQ(window.dialogsClosed, 1);
    EXPECT_EQ(player.hidden, 1);
    EXPECT_EQ(player.restored, 1);
    EXPECT_EQ(browser.opened.back(), OpenedPortal());
    EXPECT_NE(Log().find("[Reset] idle"), std::string::npos) << Log();
}

// A restart the service manager asks for never cuts a visitor: it comes at
// once at a seat nobody touched, else at the end of the visitor's session
// (or, where sessions never end for want of input, once nobody has touched
// the seat for a while with the player put away).
TEST_F(KioskAlone, ARestartWaitsUntilNobodyIsAtTheSeat) {
    Start("reset_idle_minutes=0\n");
    seat.AskToRestart();
    EXPECT_EQ(window.ended, 1) << "nobody came: at once";
}

TEST_F(KioskAlone, ARestartWaitsForTheEndOfTheVisitorsSession) {
    Start("reset_idle_minutes=1\n");
    VisitorOpensTheFilm();
    player.playing = true;
    const size_t opened = browser.opened.size();

    seat.AskToRestart();
    EXPECT_EQ(window.ended, 0) << "the film plays";
    EXPECT_TRUE(seat.Metrics().Figures().restartPending);
    for (int tick = 0; tick < 24; ++tick) {  // two minutes of the film
        clock.Advance(5000);
        seat.OnTimer(TIMER_RESTART_WHEN_FREE);
        seat.OnTimer(TIMER_VISITOR_IDLE);
    }
    EXPECT_EQ(window.ended, 0) << "the film still plays";
    EXPECT_EQ(window.Period(TIMER_RESTART_WHEN_FREE), 5000u);

    // The film ends; the session ends for want of input, and the kiosk with it
    // rather than opening the portal for the next visitor.
    player.playing = false;
    seat.OnPlayerClosed();
    for (int tick = 0; tick < 14 && !window.ended; ++tick) {
        clock.Advance(5000);
        seat.OnTimer(TIMER_RESTART_WHEN_FREE);
        if (window.Period(TIMER_VISITOR_IDLE)) seat.OnTimer(TIMER_VISITOR_IDLE);
    }
    EXPECT_EQ(window.ended, 1);
    EXPECT_EQ(browser.forgotten, 1) << "the visitor forgotten before the kiosk ends";
    EXPECT_EQ(browser.opened.size(), opened);
    const std::vector<std::string> lines = LogTexts(Log());
    ASSERT_GE(lines.size(), 3u) << Log();
    EXPECT_EQ(lines[lines.size() - 3], "[Restart] ASKED");
    EXPECT_EQ(lines[lines.size() - 2], "[Reset] idle 1 min");
    EXPECT_EQ(lines.back(), "[Restart] NOW");
}

TEST_F(KioskAlone, WithoutIdleResetsARestartWaitsForTheSeatToBeLeft) {
    Start("reset_idle_minutes=0\n");
    VisitorOpensTheFilm();
    seat.AskToRestart();
    clock.Advance(kNobodyAtSeatMs + 5000);
    seat.OnTimer(TIMER_RESTART_WHEN_FREE);
    EXPECT_EQ(window.ended, 0) << "the player is still shown";
    seat.OnPlayerClosed();
    clock.Advance(kNobodyAtSeatMs - 5000);
    seat.OnTimer(TIMER_RESTART_WHEN_FREE);
    EXPECT_EQ(window.ended, 0) << "the player closed only now";
    clock.Advance(5000);
    seat.OnTimer(TIMER_RESTART_WHEN_FREE);
    EXPECT_EQ(window.ended, 1);
}

TEST_F(KioskAlone, StaffReadOnceThatTheSeatPlaysNoSound) {
    Start();
    seat.OnNoSound(u"no device");
    seat.OnNoSound(u"no device");
    const std::vector<std::string> lines = LogTexts(Log());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Player] NO SOUND no device"), 1) << Log();
}

// Staff read why a film could not play when the player says; the Windows
// control says nothing, and nothing is logged for it.
TEST_F(KioskAlone, StaffReadWhyAFilmCannotPlayWhenThePlayerSays) {
    Start();
    seat.OnNavigation(kVideo, NavigationTarget::TopLevel);
    seat.OnTimer(TIMER_OPEN_PLAYER);
    seat.OnVideoFailed(u"");
    seat.OnVideoFailed(u"The film is not on its server.");
    const std::vector<std::string> lines = LogTexts(Log());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("[Player] CANNOT PLAY", 0) == 0; }),
              1)
        << Log();
    EXPECT_EQ(lines.back(), "[Player] CANNOT PLAY http://media.example.invalid/vod/movie01.wmv: The film is not on its server.");
}

}  // namespace
}  // namespace nilo::test
