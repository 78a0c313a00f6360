// The player window: how it opens, is reused and closes, what it tells the
// page, and the viewer's keys and wheel against the media player control.
#include "kiosk_fixture.h"

#include <sstream>
#include <string>
#include <vector>

namespace nilo::test {
namespace {

// The text after # becomes the window's caption once %20 is decoded. The file name without its
// extension, movie01, is the content id the page gets on closing. For a link with a title the
// control is given the address as http, with the fragment cut off.
const std::u16string kTitledLink = u"mms://media.example.invalid/vod/movie01.wmv#Autumn%20Rain";
// Without a fragment the caption falls back to the default, no content id is set, and the control
// gets the mms address unchanged.
const std::u16string kUntitledLink = u"mms://media.example.invalid/vod/movie02.wmv";
using namespace mediaplayer;

// Undefined, stopped, buffering and ended have no column of their own in the key table: they share
// its "other" column, so a key that acts in just one of them shows up as a mismatch.
const int kStates[] = {wmppsUndefined, wmppsStopped, wmppsPaused, wmppsPlaying, wmppsBuffering, wmppsMediaEnded};

// A control call as the tests read it: "volume=55", "pause()", "URL=...".
std::string Describe(const headless::DispatchCall& call) {
    // A dispid is unique only within its own object, so an entry is matched on the object's path
    // and the number together.
    struct Name {
        const char* object;
        DISPID dispid;
        const char* name;
    };
    static const Name names[] = {
        {"player", DISPID_URL, "URL"},
        {"player", DISPID_CLOSE, "close"},
        {"player", DISPID_FULLSCREEN, "fullScreen"},
        {"player", DISPID_ENABLECONTEXTMENU, "enableContextMenu"},
        {"player", DISPID_UIMODE, "uiMode"},
        {"player", DISPID_STRETCHTOFIT, "stretchToFit"},
        {"player", DISPID_SHOWSUBTITLES, "showSubtitles"},
        {"player", DISPID_NEXTAUDIOTRACK, "nextAudioTrack"},
        {"player", DISPID_AUDIODEVICE, "audioDevice"},
        {"player.controls", DISPID_PLAY, "play"},
        {"player.controls", DISPID_PAUSE, "pause"},
        {"player.controls", DISPID_CURRENTPOSITION, "currentPosition"},
        {"player.settings", DISPID_VOLUME, "volume"},
        {"player.settings", DISPID_MUTE, "mute"},
    };
    // The fallback text for a call the table does not know, object and dispid joined by #. An
    // unexpected write thus still appears in the result and fails the comparison instead of
    // dropping out.
    std::string text = call.object + "#" + std::to_string(call.dispid);
    for (const auto& n : names)
        if (call.object == n.object && call.dispid == n.dispid) text = n.name;
    // Methods return before the arguments are looked at, so an expected string for a method shows
    // that it was called but not what it was given.
    if (call.flags & DISPATCH_METHOD) return text + "()";
    // Keeps back() below from being called on an empty argument list.
    if (call.args.empty()) return text;
    const Variant& v = call.args.back();
    std::ostringstream value;
    // Expected strings depend on the stream's default number format: the double 75.0 prints as 75
    // and 0.5 as 0.5. A value of another type prints as ?, so a put with the wrong type does not
    // pass for the right one.
    switch (v.vt) {
    case VT_I4: value << v.lVal; break;
    case VT_R8: value << v.dblVal; break;
    case VT_BOOL: value << (v.boolVal ? "true" : "false"); break;
    case VT_BSTR: value << U8(v.bstrVal); break;
    default: value << "?"; break;
    }
    return text + "=" + value.str();
}

// Start comes first, then Open or Prepare. Until a link has been opened there is no film window,
// and Player(), Key, Wheel, Control() and Writes() dereference it without a check.
class PlayerTest : public KioskTest {
protected:
    void Start(const std::string& config = "") {
        // Written before the kiosk starts, so that the settings are in place when it comes up. An
        // empty text writes nothing and leaves a configuration made earlier by the test alone.
        if (!config.empty()) WriteConfig(config);
        StartKiosk();
        page = std::make_shared<headless::ScriptedDocument>();
        // The page has to offer this function for the player's report to be recorded; ViewCalls()
        // reads the record back.
        page->script->Define(u"updateViewContent");
        Browser().SetDocument(page);
    }

    void Open(const std::u16string& url) {
        headless::FireBeforeNavigate2(Portal(), url);
        // The window is not expected as soon as the link event returns. Moving the clock on by 200
        // ms lets it come up before a test touches it.
        headless::Advance(200);
    }

    CWMPDialog& Player() { return *FilmWindow(); }
    // PlayerOf gives null when the control could not be created, so a test that forbids its
    // creation must not use this, nor Writes(), ClearCalls() or Prepare(), which go through it.
    headless::ScriptedPlayer& Control() { return *headless::PlayerOf(*Player().m_pPlayer); }

    // The message is posted and then pumped, so it takes the route of a real key through the
    // message queue, not a direct call of a handler. Keys with Alt need WM_SYSKEYDOWN and bit 29
    // in lParam.
    void Key(UINT vk, UINT message = WM_KEYDOWN, LPARAM lParam = 0) {
        headless::Post(&Player(), message, vk, lParam);
        headless::Pump();
    }
    void Wheel(short delta) {
        // The delta travels in the high word. The cast keeps its bit pattern, so -120 goes out as
        // 0xFF88 and reads back as -120 when the word is taken as signed.
        headless::Post(&Player(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(delta)), 0);
        headless::Pump();
    }

    // The puts and method calls made on the control since ClearCalls, in order.
    std::string Writes() {
        std::string text;
        for (const auto& call : Control().Log().calls) {
            // Property reads are skipped. The player may query state, position or volume as often
            // as it needs without changing what the tests compare.
            if (!(call.flags & (DISPATCH_PROPERTYPUT | DISPATCH_METHOD))) continue;
            if (!text.empty()) text += "; ";
            text += Describe(call);
        }
        return text;
    }
    // Clears the log but not the control's state: volume, position and full screen stay as the
    // last call left them.
    void ClearCalls() { Control().Log().calls.clear(); }

    // A playing player in the given state, its call log cleared.
    void Prepare(int state, bool fullScreen, double position = 95, double duration = 200, int volume = 50) {
        // Reopens the player if an earlier row closed it, so that a loop can go on after Escape. A
        // visible player is kept and only has its state replaced.
        if (!FilmWindow() || !Player().IsWindowVisible()) Open(kTitledLink);
        Control().SetPlayState(state);
        Control().SetFullScreen(fullScreen);
        Control().SetPosition(position);
        Control().SetDuration(duration);
        Control().SetVolume(volume);
        // Mute and subtitles are toggles. Without this reset the value left by one pass would turn
        // the next expected mute=true into mute=false.
        Control().settings->properties[DISPID_MUTE] = Variant::Bool(false);
        Control().properties[DISPID_SHOWSUBTITLES] = Variant::Bool(true);
        // Has to come last: opening a link puts the URL, and on the first link the set-up
        // properties too, and these would show up in front of the key's own writes.
        ClearCalls();
    }

    // One entry per call, each holding the arguments in the page's order: the content id first,
    // then "N". The list grows through the whole test, as neither ClearCalls nor Prepare empties
    // it.
    const std::vector<std::vector<Variant>>& ViewCalls() { return page->script->functions[u"updateViewContent"].calls; }

    // The fixture keeps its own share of the document, so ViewCalls() can still be read after the
    // kiosk has been destroyed.
    std::shared_ptr<headless::ScriptedDocument> page;
};

// ---- closing ----------------------------------------------------------------

enum class ClosePath { Escape, CloseBox, AltF4 };

// Runs the same test body once for each way a viewer can close the player, so that the three
// cannot drift apart in what they write or report.
class PlayerClosePathTest : public PlayerTest, public ::testing::WithParamInterface<ClosePath> {
protected:
    void CloseByViewer() {
        switch (GetParam()) {
        case ClosePath::Escape: Key(VK_ESCAPE); break;
        case ClosePath::CloseBox:
            // SC_CLOSE is the system command that Windows sends for a click on the close box.
            headless::Post(&Player(), WM_SYSCOMMAND, SC_CLOSE, 0);
            headless::Pump();
            break;
        // Alt+F4 arrives as a system key-down (context bit 29 set); the viewer
        // expects it to close the player as the close box does.
        case ClosePath::AltF4: Key(VK_F4, WM_SYSKEYDOWN, 0x20000000); break;
        }
    }
};

TEST_P(PlayerClosePathTest, ClosesTheMediaTellsThePageOnceAndHides) {
    Start();
    Open(kTitledLink);
    // Both addresses are kept for comparison after the next link: the same pointers mean that the
    // window and its control were reused, not built again.
    CWMPDialog* window = &Player();
    CWMPPlayer4* control = Player().m_pPlayer.get();
    Control().SetPlayState(wmppsPlaying);
    ClearCalls();

    CloseByViewer();
    // An exact match: closing makes no other write, such as a pause or leaving full screen, beside
    // close().
    EXPECT_EQ(Writes(), "close()");
    ASSERT_EQ(ViewCalls().size(), 1u);
    ASSERT_EQ(ViewCalls()[0].size(), 2u);
    EXPECT_EQ(ViewCalls()[0][0].bstrVal, u"movie01");
    EXPECT_EQ(ViewCalls()[0][1].bstrVal, u"N");
    EXPECT_FALSE(Player().IsWindowVisible());
    EXPECT_EQ(FilmWindow(), window) << "hidden for reuse, not destroyed";
    EXPECT_NE(Player().GetSafeHwnd(), nullptr);
    EXPECT_TRUE(kiosk->IsWindowVisible()) << "the kiosk window stays";
    EXPECT_FALSE(kiosk->IsIconic());
    EXPECT_FALSE(QuitRequested());

    // Reopening must not report anything either, so the count of calls stays at the one made by
    // the close.
    Open(u"mms://media.example.invalid/vod/movie03.wmv#Next");
    EXPECT_EQ(FilmWindow(), window);
    EXPECT_EQ(Player().m_pPlayer.get(), control);
    EXPECT_TRUE(Player().IsWindowVisible());
    EXPECT_EQ(ViewCalls().size(), 1u);
}

// The names become part of the test's name, where googletest accepts only letters, digits and
// underscores. The default branch stands for AltF4, so a new ClosePath value needs its own case to
// avoid a duplicate name.
INSTANTIATE_TEST_SUITE_P(Viewer, PlayerClosePathTest,
                         ::testing::Values(ClosePath::Escape, ClosePath::CloseBox, ClosePath::AltF4),
                         [](const ::testing::TestParamInfo<ClosePath>& info) -> std::string {
                             switch (info.param) {
                             case ClosePath::Escape: return "Escape";
                             case ClosePath::CloseBox: return "CloseBox";
                             default: return "AltF4";
                             }
                         });

// The player knows its owner only as the one to tell: any window can own it,
// and is told once, after the media is closed and while the player is still
// on the screen.
class RecordingOwner : public CPlayerOwner {
public:
    // The player needs its owner when it is constructed, so the owner exists first and learns of
    // the player afterwards through the pointer.
    RecordingOwner() : CPlayerOwner(IDD_ABOUTBOX) {}
    void NotifyViewContent() override {
        const CWMPPlayer4* control = player ? player->m_pPlayer.get() : nullptr;
        // Counting close() at the moment of the notification captures the order of events:
        // "closes=1 shown" means that the media was already closed and the window not yet hidden.
        const size_t closes = control ? headless::PlayerOf(*control)->Log().Count("player", DISPID_CLOSE, DISPATCH_METHOD) : 0;
        told.push_back("closes=" + std::to_string(closes) + (player && player->IsWindowVisible() ? " shown" : " hidden"));
    }
    // Not owned, and null until the test sets it. The null checks above cover a notification that
    // arrives before then.
    CWMPDialog* player = nullptr;
    std::vector<std::string> told;
};

TEST_F(KioskTest, ThePlayerTellsWhicheverWindowOwnsIt) {
    RecordingOwner owner;
    ASSERT_TRUE(owner.Create(IDD_ABOUTBOX, nullptr));
    CWMPDialog player(&owner, kTitledLink, u"Autumn Rain");
    owner.player = &player;
    ASSERT_TRUE(player.Create(CWMPDialog::IDD, &owner));
    player.SetMedia(u"http://media.example.invalid/vod/movie01.wmv", u"Autumn Rain");
    player.ShowWindow(SW_SHOW);

    headless::Post(&player, WM_KEYDOWN, VK_ESCAPE);
    headless::Pump();
    EXPECT_EQ(owner.told, (std::vector<std::string>{"closes=1 shown"}));
    EXPECT_FALSE(player.IsWindowVisible());

    // Put away by the owner: the media closed, the window hidden, no one told.
    player.ShowWindow(SW_SHOW);
    player.CloseAndHide();
    // The log is not cleared in between: one close() comes from Escape and the second from
    // CloseAndHide.
    EXPECT_EQ(headless::PlayerOf(*player.m_pPlayer)->Log().Count("player", DISPID_CLOSE, DISPATCH_METHOD), 2u);
    EXPECT_FALSE(player.IsWindowVisible());
    EXPECT_EQ(owner.told.size(), 1u);
    // The player is declared after the owner and so destroyed before it. Clearing the pointer here
    // keeps it from dangling in between.
    owner.player = nullptr;
}

TEST_F(PlayerTest, ClosingBeforeAnyTitledLinkReportsAnEmptyContentId) {
    Start();
    // A link without a title opens the video but sets no content id, so the page is not told
    // movie02.
    Open(kUntitledLink);
    Key(VK_ESCAPE);
    ASSERT_EQ(ViewCalls().size(), 1u);
    EXPECT_EQ(ViewCalls()[0].at(0).bstrVal, u"");
    EXPECT_EQ(ViewCalls()[0].at(1).bstrVal, u"N");
}

TEST_F(PlayerTest, ServletAddressHidesThePlayerWithoutTellingThePage) {
    Start();
    Open(kTitledLink);
    Control().SetPlayState(wmppsPlaying);
    ClearCalls();
    // False means that the navigation is not cancelled: the browser goes on to the servlet address
    // while the player is put away.
    EXPECT_FALSE(headless::FireBeforeNavigate2(Portal(), u"http://192.0.2.10:5560/authsvl?atype=0"));
    EXPECT_EQ(Writes(), "close()");
    EXPECT_FALSE(Player().IsWindowVisible());
    EXPECT_TRUE(ViewCalls().empty());
}

TEST_F(PlayerTest, ChangedIdentityHidesThePlayerWithoutTellingThePage) {
    WriteBytes(CertifyFile(), "20260306,u1,M,30");
    // The server address is deliberately not the servlet's. Opening that one closes the player as
    // well, and the log would then hold two close() calls where this test expects the one from the
    // changed identity.
    ConfigureCertifyType(1, "server_url=http://portal.example.invalid/index.jsp\n");
    Start();
    Open(kTitledLink);
    Control().SetPlayState(wmppsPlaying);
    const size_t navigations = Browser().navigations.size();
    ClearCalls();

    headless::Advance(10000);  // a tick that finds the same id changes nothing
    EXPECT_TRUE(Player().IsWindowVisible());
    EXPECT_EQ(Writes(), "");

    // The second field is the id. Changing it from u1 to u2 is what the next tick, 10 seconds on,
    // must notice.
    WriteBytes(CertifyFile(), "20260306,u2,F,41");
    headless::Advance(10000);
    EXPECT_EQ(Browser().navigations.size(), navigations + 1) << "the portal opens again";
    EXPECT_EQ(Writes(), "close()");
    EXPECT_FALSE(Player().IsWindowVisible());
    EXPECT_TRUE(ViewCalls().empty());
}

// ---- caption, initialisation, reuse ------------------------------------------

TEST_F(PlayerTest, CaptionIsTheTitleOrTheDefault) {
    Start();
    // The order matters, as one player goes through all the steps: an untitled link after a titled
    // one shows that the old title does not linger. A bare # counts as no title, while #%20 is a
    // title of one space.
    const struct {
        std::u16string link;
        std::u16string caption;
    } steps[] = {
        {kUntitledLink, u"재생"},
        {kTitledLink, u"Autumn Rain"},
        {kUntitledLink, u"재생"},
        {u"mms://media.example.invalid/vod/movie03.wmv#", u"재생"},
        {u"mms://media.example.invalid/vod/movie04.wmv#%20", u" "},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(U8(step.link));
        Open(step.link);
        EXPECT_EQ(Player().GetWindowText(), step.caption);
        EXPECT_TRUE(Player().IsWindowVisible()) << "a link while shown replaces the video in place";
    }
    // Replacing the video is not a close, so the page hears nothing through all five links.
    EXPECT_TRUE(ViewCalls().empty());
}

TEST_F(PlayerTest, ControlIsSetUpOnceAndGetsTheAddressOnEveryLink) {
    Start();
    Open(kTitledLink);
    // The set-up properties are put before the first URL, and the string fixes their order.
    EXPECT_EQ(Writes(), "uiMode=full; enableContextMenu=false; stretchToFit=true; "
                        "URL=http://media.example.invalid/vod/movie01.wmv");
    RECT rect;
    Player().GetWindowRect(&rect);
    EXPECT_EQ(rect, (RECT{0, 0, 1920, 1080}));
    CWMPDialog* window = &Player();

    // Later links neither set the control up again nor resize the window.
    headless::SetScreenSize(1280, 1024);
    // Escape writes close(), so the log is cleared after it and holds only what the two later
    // links put.
    Key(VK_ESCAPE);
    ClearCalls();
    Open(kUntitledLink);
    Open(u"mms://media.example.invalid/vod/movie03.wmv#C");
    // The two links differ in scheme because only the second has a title: the untitled one stays
    // mms, the titled one turns to http and loses its fragment.
    EXPECT_EQ(Writes(), "URL=mms://media.example.invalid/vod/movie02.wmv; "
                        "URL=http://media.example.invalid/vod/movie03.wmv");
    Player().GetWindowRect(&rect);
    EXPECT_EQ(rect, (RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(FilmWindow(), window);
    EXPECT_EQ(headless::ControlsCreated(CWMPPlayer4::clsid), 1);
}

TEST_F(PlayerTest, ControlCoversTheClientArea) {
    headless::SetScreenSize(1280, 1024);
    Start();
    Open(kTitledLink);
    RECT client, control;
    Player().GetClientRect(&client);
    Player().m_pPlayer->GetWindowRect(&control);
    // One rectangle is in screen coordinates and the other in client coordinates. They can be
    // compared directly because the player's client area starts at the screen's origin.
    EXPECT_EQ(control, client);
    EXPECT_EQ(Player().m_pPlayer->GetDlgCtrlID(), 100001u);
    EXPECT_EQ(Player().m_pPlayer->GetParent(), &Player());
}

TEST_F(PlayerTest, EndingTheKioskClosesTheMediaAndTellsNoOne) {
    Start();
    Open(kTitledLink);
    ClearCalls();
    // The control goes away with the kiosk. Holding a share of its log keeps the close() made
    // during destruction readable.
    auto calls = Control().SharedLog();
    kiosk.reset();
    EXPECT_EQ(calls->Count("player", DISPID_CLOSE, DISPATCH_METHOD), 1u);
    EXPECT_TRUE(ViewCalls().empty());
}

TEST_F(PlayerTest, WithoutTheControlKeysAreHarmlessAndEscapeStillCloses) {
    // Set before the first link, since that is when the player makes its control.
    headless::SetControlCreatable(CWMPPlayer4::clsid, false);
    Start();
    Open(kTitledLink);
    ASSERT_NE(FilmWindow(), nullptr);
    EXPECT_EQ(headless::ControlsCreated(CWMPPlayer4::clsid), 0);
    // The wrapper m_pPlayer exists even so and can be dereferenced; only the control behind it is
    // absent.
    EXPECT_EQ(headless::PlayerOf(*Player().m_pPlayer), nullptr);
    EXPECT_TRUE(Player().IsWindowVisible());
    EXPECT_EQ(Player().GetWindowText(), u"Autumn Rain");

    for (UINT vk : {VK_RETURN, VK_SPACE, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN}) {
        SCOPED_TRACE(vk);
        Key(vk);
        EXPECT_TRUE(Player().IsWindowVisible()) << "Enter is consumed; the others do nothing";
    }
    Wheel(120);
    Wheel(-120);
    EXPECT_TRUE(Player().IsWindowVisible());
    EXPECT_TRUE(ViewCalls().empty());

    Key(VK_ESCAPE);
    EXPECT_FALSE(Player().IsWindowVisible());
    ASSERT_EQ(ViewCalls().size(), 1u);
    EXPECT_EQ(ViewCalls()[0].at(0).bstrVal, u"movie01");
}

TEST_F(PlayerTest, EraseBackgroundErasesNothing) {
    Start();
    Open(kTitledLink);
    // Returning 0 tells Windows that the background was not erased by the handler.
    EXPECT_EQ(Player().SendMessage(WM_ERASEBKGND, 0, 0), 0);
}

// ---- keys -------------------------------------------------------------------

TEST_F(PlayerTest, EveryKeyInEveryPlayState) {
    struct Row {
        const char* key;
        UINT vk;
        bool fullScreen;
        std::string playing, paused, other;  // control writes while playing, paused, in any other state
        bool closes;
    };
    // Position 95 s of 200 s, volume 50.
    const Row rows[] = {
        {"Enter", VK_RETURN, false, "fullScreen=true", "", "", false},
        {"Enter in full screen", VK_RETURN, true, "fullScreen=false", "", "", false},
        {"Escape in full screen", VK_ESCAPE, true, "fullScreen=false", "fullScreen=false", "fullScreen=false", false},
        {"Escape", VK_ESCAPE, false, "close()", "close()", "close()", true},
        {"Space", VK_SPACE, false, "pause()", "play()", "", false},
        {"Left", VK_LEFT, false, "currentPosition=75", "", "", false},
        {"Right", VK_RIGHT, false, "currentPosition=105", "", "", false},
        {"Up", VK_UP, false, "volume=55", "volume=55", "volume=55", false},
        {"Down", VK_DOWN, false, "volume=45", "volume=45", "volume=45", false},
        // A keyboard's volume keys act as Up and Down, and its mute key mutes.
        {"Volume up", VK_VOLUME_UP, false, "volume=55", "volume=55", "volume=55", false},
        {"Volume down", VK_VOLUME_DOWN, false, "volume=45", "volume=45", "volume=45", false},
        {"Mute", VK_VOLUME_MUTE, false, "mute=true", "mute=true", "mute=true", false},
        {"S: subtitles off", 'S', false, "showSubtitles=false", "showSubtitles=false", "showSubtitles=false", false},
        {"A: the next audio track", 'A', false, "nextAudioTrack()", "nextAudioTrack()", "nextAudioTrack()", false},
    };
    Start();
    for (const auto& row : rows) {
        for (int state : kStates) {
            SCOPED_TRACE(std::string(row.key) + " in play state " + std::to_string(state));
            Prepare(state, row.fullScreen);
            // Calls add up over the rows, since the page stays the same. Each row is therefore
            // checked against the count before its key: one more if it closes the player,
            // otherwise unchanged.
            const size_t viewCalls = ViewCalls().size();

            Key(row.vk);
            // The six states fall into three groups: playing, paused, and the remaining four,
            // which share row.other.
            EXPECT_EQ(Writes(), state == wmppsPlaying ? row.playing : state == wmppsPaused ? row.paused : row.other);
            EXPECT_EQ(Player().IsWindowVisible(), !row.closes);
            EXPECT_EQ(ViewCalls().size(), viewCalls + (row.closes ? 1 : 0));
        }
    }
}

TEST_F(PlayerTest, EscapeInFullScreenLeavesFullScreenAndTheNextEscapeCloses) {
    Start();
    Prepare(wmppsPlaying, true);
    Key(VK_ESCAPE);
    EXPECT_EQ(Writes(), "fullScreen=false");
    EXPECT_TRUE(Player().IsWindowVisible());
    EXPECT_TRUE(ViewCalls().empty());

    Key(VK_ESCAPE);
    // The log is not cleared between the two presses, so the string holds both. The second Escape
    // closes because the first put has already turned full screen off in the control.
    EXPECT_EQ(Writes(), "fullScreen=false; close()");
    EXPECT_FALSE(Player().IsWindowVisible());
    EXPECT_EQ(ViewCalls().size(), 1u);
}

TEST_F(PlayerTest, EnterTogglesFullScreenWhilePlaying) {
    Start();
    Prepare(wmppsPlaying, false);
    Key(VK_RETURN);
    Key(VK_RETURN);
    Key(VK_RETURN);
    // Each press reads the state left by the one before, so three presses from windowed mode end
    // in full screen.
    EXPECT_EQ(Writes(), "fullScreen=true; fullScreen=false; fullScreen=true");
    EXPECT_TRUE(Player().IsWindowVisible());
}

TEST_F(PlayerTest, SeekingIsClampedToTheMedia) {
    struct Case {
        UINT vk;
        double position, duration;
        std::string put;
    };
    // Left goes back 20 seconds and Right goes on 10, kept between 0 and the duration. Left at
    // 12.5 would give -7.5 and puts 0; Right at 96 of 100 would give 106 and puts 100. With a
    // duration of 0, Right puts 0 even from 30.
    const Case cases[] = {
        {VK_LEFT, 12.5, 200, "currentPosition=0"},
        {VK_LEFT, 20, 200, "currentPosition=0"},
        {VK_LEFT, 20.5, 200, "currentPosition=0.5"},
        {VK_LEFT, 95, 200, "currentPosition=75"},
        {VK_LEFT, 0, 200, "currentPosition=0"},
        {VK_RIGHT, 96, 100, "currentPosition=100"},
        {VK_RIGHT, 90, 100, "currentPosition=100"},
        {VK_RIGHT, 50, 100, "currentPosition=60"},
        {VK_RIGHT, 0, 0, "currentPosition=0"},
        {VK_RIGHT, 30, 0, "currentPosition=0"},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE((c.vk == VK_LEFT ? "Left at " : "Right at ") + std::to_string(c.position) + " of " +
                     std::to_string(c.duration));
        Prepare(wmppsPlaying, false, c.position, c.duration);
        Key(c.vk);
        EXPECT_EQ(Writes(), c.put);
    }
}

TEST_F(PlayerTest, VolumeIsClampedAndPutOnEveryStep) {
    struct Case {
        UINT vk;
        int volume;
        std::string put;
    };
    // A step is 5, and the result is kept within 0 to 100: 97 + 5 = 102 puts 100, and 3 - 5 = -2
    // puts 0. A start outside the range is brought back in, so Down from -7 puts 0. At a limit the
    // same value is put again.
    const Case cases[] = {
        {VK_UP, 97, "volume=100"},  {VK_UP, 100, "volume=100"}, {VK_UP, 50, "volume=55"},
        {VK_UP, 0, "volume=5"},     {VK_UP, 120, "volume=100"}, {VK_DOWN, 3, "volume=0"},
        {VK_DOWN, 0, "volume=0"},   {VK_DOWN, 100, "volume=95"}, {VK_DOWN, -7, "volume=0"},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE((c.vk == VK_UP ? "Up at " : "Down at ") + std::to_string(c.volume));
        Prepare(wmppsStopped, false, 0, 0, c.volume);
        Key(c.vk);
        EXPECT_EQ(Writes(), c.put);
    }
}

TEST_F(PlayerTest, HeldKeyRepeatsItsAction) {
    const LPARAM repeat = 0x40000001;  // previous key state down
    Start();
    Prepare(wmppsPlaying, false, 0, 100, 50);
    Key(VK_UP);
    // Repeats are not filtered out. Each one starts from the value put before it, so 50 becomes
    // 55, 60 and 65.
    Key(VK_UP, WM_KEYDOWN, repeat);
    Key(VK_UP, WM_KEYDOWN, repeat);
    Key(VK_RIGHT);
    Key(VK_RIGHT, WM_KEYDOWN, repeat);
    EXPECT_EQ(Writes(), "volume=55; volume=60; volume=65; currentPosition=10; currentPosition=20");
}

TEST_F(PlayerTest, WheelStepsTheVolumeByFivePerMessage) {
    struct Case {
        short delta;
        std::string put;
    };
    // Only the sign of the delta counts: 240 is still one step, and so is 1. A delta of 0 has no
    // direction and writes nothing.
    const Case cases[] = {
        {120, "volume=55"}, {240, "volume=55"}, {1, "volume=55"},
        {-120, "volume=45"}, {-240, "volume=45"}, {0, ""},
    };
    Start();
    for (int state : {wmppsUndefined, wmppsPaused, wmppsPlaying}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("delta " + std::to_string(c.delta) + " in play state " + std::to_string(state));
            Prepare(state, false);
            Wheel(c.delta);
            EXPECT_EQ(Writes(), c.put);
            EXPECT_TRUE(Player().IsWindowVisible());
        }
    }
}

TEST_F(PlayerTest, KeysWithAltGetNoAction) {
    Start();
    for (UINT vk : {VK_RETURN, VK_ESCAPE, VK_SPACE, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN}) {
        SCOPED_TRACE(vk);
        // Full screen is on, so that Enter or Escape would leave a fullScreen=false in the log if
        // Alt were ignored.
        Prepare(wmppsPlaying, true);
        Key(vk, WM_SYSKEYDOWN, 0x20000000);
        EXPECT_EQ(Writes(), "");
        EXPECT_TRUE(Player().IsWindowVisible());
    }
    EXPECT_TRUE(ViewCalls().empty());
}

TEST_F(PlayerTest, PlayerKeysStayWithThePlayer) {
    // The kiosk's own filter is for the kiosk window: F9 in the player does
    // not end the program, and the kiosk does not swallow the player's Escape.
    Start("[CONFIG]\nenable_log=1\nenable_closekey=1\n");
    Open(u"mms://media.example.invalid/vod/movie01.wmv#Autumn");
    Key(VK_F9);
    EXPECT_FALSE(QuitRequested());
    EXPECT_EQ(Log().find("END by Key"), std::string::npos);
    Key(VK_ESCAPE);
    EXPECT_FALSE(Player().IsWindowVisible());
    // The same key sent to the kiosk window does end the program. This shows that the close key
    // was enabled, and so that its lack of effect in the player above means something.
    headless::Post(kiosk.get(), WM_KEYDOWN, VK_F9);
    headless::Pump();
    EXPECT_TRUE(QuitRequested());
}

TEST_F(PlayerTest, KeysAddressedToTheControlWindowActTheSame) {
    Start();
    Prepare(wmppsPlaying, false);
    // The focus can be on the control's own child window. Both keys are queued before one pump,
    // and must reach the player's handling in the order they were posted.
    headless::Post(Player().m_pPlayer.get(), WM_KEYDOWN, VK_UP);
    headless::Post(Player().m_pPlayer.get(), WM_KEYDOWN, VK_ESCAPE);
    headless::Pump();
    EXPECT_EQ(Writes(), "volume=55; close()");
    EXPECT_FALSE(Player().IsWindowVisible());
    EXPECT_EQ(ViewCalls().size(), 1u);
}

TEST_F(PlayerTest, SubObjectsAreReleasedAfterEachKey) {
    Start();
    Prepare(wmppsPlaying, false);
    // The counts are taken after Prepare, once the player is open. Handling a key may take further
    // references to these objects, but the counts must be back at these figures afterwards, or
    // every key press would leak one.
    const long controls = Control().controls.use_count();
    const long settings = Control().settings.use_count();
    const long media = Control().currentMedia.use_count();
    for (UINT vk : {VK_SPACE, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN}) Key(vk);
    Wheel(120);
    EXPECT_EQ(Control().controls.use_count(), controls);
    EXPECT_EQ(Control().settings.use_count(), settings);
    EXPECT_EQ(Control().currentMedia.use_count(), media);
}

}  // namespace
}  // namespace nilo::test
