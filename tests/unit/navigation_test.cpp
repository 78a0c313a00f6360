// Video links caught in the browser's BeforeNavigate2: which navigations are
// links, how a link is taken apart into title, played address and content
// identifier, the player timer, and the servlet address that closes the player.
#include "kiosk_fixture.h"
#include "portal/navigation.h"

#include <string>
#include <vector>

namespace nilo::test {
namespace {

// A plain http address whose path names the servlet, so the policy lets it load and the kiosk also
// takes it as the signal to close the player.
const std::u16string kPortal = u"http://192.0.2.10:5560/authsvl?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&atype=0";
// Has a title on purpose: only a titled link sets the content identifier. Opened before the link
// under test, it leaves "seed01" on the seat, so an identifier left alone can be told from one set
// to empty.
const std::u16string kSeedLink = u"mms://media.example.invalid/vod/seed01.wmv#Seed";

class NavigationTest : public KioskTest {
protected:
    // The configuration is written before the start, so that logging is already on when the kiosk
    // comes up. Tests that read the log need this instead of a bare StartKiosk().
    void StartWithLog() {
        WriteConfig("[CONFIG]\nenable_log=1\n");
        StartKiosk();
    }

    // Returns true when the navigation was cancelled, which holds for a video link and for a
    // refused address alike. No time passes here, so a player that waits for its timer is not open
    // yet.
    bool Fire(const std::u16string& url) { return headless::FireBeforeNavigate2(Portal(), url); }

    // Fires the address and then lets the 200 ms of TIMER_OPEN_PLAYER run out, so a video link is
    // on the player control on return. Whether the navigation was cancelled is dropped; tests that
    // need it call Fire().
    void Open(const std::u16string& url) {
        Fire(url);
        headless::Advance(200);
    }

    // Null until the first link has opened the player. PlayedUrls() and CloseCalls() turn that
    // into an empty list and 0, so both may be called at any time.
    headless::ScriptedPlayer* Control() {
        if (!FilmWindow() || !FilmWindow()->m_pPlayer) return nullptr;
        return headless::PlayerOf(*FilmWindow()->m_pPlayer);
    }

    // The addresses put on the player control, in order.
    std::vector<std::u16string> PlayedUrls() {
        // The control's call log is never cleared here and the player window is reused, so
        // addresses of earlier links stay in the list. Tests look at the last entry or compare
        // sizes before and after.
        std::vector<std::u16string> urls;
        if (auto* control = Control())
            for (const auto& call : control->Log().calls)
                if (call.object == "player" && call.dispid == mediaplayer::DISPID_URL && call.flags == DISPATCH_PROPERTYPUT)
                    urls.push_back(call.args.at(0).bstrVal);
        return urls;
    }

    // A running total as well: a test that opens several links has to compare it with a count
    // taken earlier.
    size_t CloseCalls() { return Control() ? Control()->Log().Count("player", mediaplayer::DISPID_CLOSE, DISPATCH_METHOD) : 0; }

    // A page that counts its updateViewContent calls.
    std::shared_ptr<headless::ScriptedDocument> PageWithUpdateFunction() {
        // The function must be defined and the page set before the player closes, or the call has
        // nowhere to be recorded. The caller keeps the returned pointer to read the recorded calls
        // afterwards.
        auto page = std::make_shared<headless::ScriptedDocument>();
        page->script->Define(u"updateViewContent");
        Browser().SetDocument(page);
        return page;
    }

    std::string LastLogText() {
        // An empty log gives an empty string, because back() on an empty vector is undefined.
        auto texts = LogTexts(Log());
        return texts.empty() ? std::string() : texts.back();
    }
};

// What one link must leave behind. An empty title goes with an address still on mms, because the
// scheme is rewritten only for a link with a title.
struct LinkCase {
    std::u16string received;
    std::u16string title;
    std::u16string played;
    std::u16string contentId;  // "seed01" where the link leaves it unchanged
};

TEST_F(NavigationTest, VideoLinksAreTakenApartIntoTitleAddressAndContentId) {
    // The last # divides the link. In "movie04.wmv?x=1#T1#T2" the title is "T2", the address keeps
    // "?x=1#T1", and the identifier "movie04" comes from the path alone. A titled link whose file
    // name has no dot, such as "/stream#Live", sets the identifier to empty rather than keeping
    // the old one.
    const LinkCase cases[] = {
        {u"mms://media.example.invalid/vod/movie01.wmv#Autumn%20Rain", u"Autumn Rain",
         u"http://media.example.invalid/vod/movie01.wmv", u"movie01"},
        {u"mms://media.example.invalid/vod/movie02.wmv", u"", u"mms://media.example.invalid/vod/movie02.wmv",
         u"seed01"},
        {u"mms://mms.example.invalid/comms/clip.asf#A", u"A", u"http://mms.example.invalid/comms/clip.asf",
         u"clip"},
        {u"mms://media.example.invalid/vod/movie04.wmv?x=1#T1#T2", u"T2",
         u"http://media.example.invalid/vod/movie04.wmv?x=1#T1", u"movie04"},
        {u"mms://media.example.invalid/stream#Live", u"Live", u"http://media.example.invalid/stream", u""},
        {u"mms://media.example.invalid/vod/m.wmv?ip=10.0.0.5#T", u"T",
         u"http://media.example.invalid/vod/m.wmv?ip=10.0.0.5", u"m"},
        {u"mms://media/vod/movie06#T", u"T", u"http://media/vod/movie06", u""},
        {u"mms://media.example.invalid/vod/clip%2001.wmv#Part%201%20of%202", u"Part 1 of 2",
         u"http://media.example.invalid/vod/clip%2001.wmv", u"clip%2001"},
        // A title that holds "mms" keeps it; only the scheme is rewritten.
        {u"mms://media.example.invalid/vod/a.wmv#mms%20night", u"mms night",
         u"http://media.example.invalid/vod/a.wmv", u"a"},
    };
    StartWithLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.received));
        // Each case starts from the seed again. Without it the untitled movie02 link would keep
        // "movie01" from the case before, and the table's order would decide the result.
        Open(kSeedLink);
        ASSERT_EQ(Seat().Link().contentId, u"seed01");

        // Everything up to the fetch is checked before time moves on: the event itself writes the
        // log line, fills the seat's link and starts the fetch. Only the player waits for the
        // timer.
        EXPECT_TRUE(Fire(c.received)) << "a video link is cancelled";
        EXPECT_EQ(LastLogText(), U8(c.received)) << "the log holds the link as received";
        EXPECT_EQ(Seat().Link().title, c.title);
        EXPECT_EQ(Seat().Link().url, c.played);
        EXPECT_EQ(Seat().Link().contentId, c.contentId);
        ASSERT_FALSE(headless::VideosFetchedAhead().empty());
        EXPECT_EQ(headless::VideosFetchedAhead().back(), c.played) << "fetched ahead as it will be played";

        headless::Advance(200);
        ASSERT_FALSE(PlayedUrls().empty());
        EXPECT_EQ(PlayedUrls().back(), c.played);
        // With no title the caption falls back to a fixed word, so an earlier film's title does
        // not stay on the reused window.
        EXPECT_EQ(FilmWindow()->GetWindowText(), c.title.empty() ? u"재생" : c.title);
    }
}

TEST_F(NavigationTest, PlayerOpensFromTheTimerNotFromTheEvent) {
    StartKiosk();
    Fire(u"mms://media.example.invalid/vod/movie01.wmv#T");
    EXPECT_EQ(FilmWindow(), nullptr) << "not opened inside the browser's event";
    EXPECT_EQ(headless::TimerPeriod(*kiosk, TIMER_OPEN_PLAYER), 200u);

    // 199 ms and then 1 ms pin the delay from both sides: too short a timer fails the first check,
    // too long a one the second.
    headless::Advance(199);
    EXPECT_EQ(FilmWindow(), nullptr);
    headless::Advance(1);
    ASSERT_NE(FilmWindow(), nullptr);
    EXPECT_TRUE(FilmWindow()->IsWindowVisible());
    EXPECT_EQ(PlayedUrls(), std::vector<std::u16string>{u"http://media.example.invalid/vod/movie01.wmv"});
    EXPECT_EQ(headless::TimerPeriod(*kiosk, TIMER_OPEN_PLAYER), 0u) << "the timer stops at its first tick";

    // Five more periods pass. A timer left running would put the address on the control again at
    // each of them.
    headless::Advance(1000);
    EXPECT_EQ(PlayedUrls().size(), 1u) << "one link opens the player once";
}

TEST_F(NavigationTest, TwoLinksWithinTheDelayOpenThePlayerOnceWithTheLaterOne) {
    StartKiosk();
    Fire(u"mms://media.example.invalid/vod/first.wmv#First");
    headless::Advance(100);
    Fire(u"mms://media.example.invalid/vod/second.wmv#Second");
    // The clock now stands at 250 ms. The first link's timer would have fired at 200, the second's
    // is due at 100 + 200 = 300, so a missing window shows that the delay was restarted and not
    // merely shared.
    headless::Advance(150);
    EXPECT_EQ(FilmWindow(), nullptr) << "the second link restarts the delay";
    headless::Advance(50);
    ASSERT_NE(FilmWindow(), nullptr);
    EXPECT_EQ(PlayedUrls(), std::vector<std::u16string>{u"http://media.example.invalid/vod/second.wmv"});
    // Each link is fetched ahead as it comes; the player takes the later.
    EXPECT_EQ(headless::VideosFetchedAhead(),
              (std::vector<std::u16string>{u"http://media.example.invalid/vod/first.wmv",
                                           u"http://media.example.invalid/vod/second.wmv"}));
    EXPECT_EQ(FilmWindow()->GetWindowText(), u"Second");
    EXPECT_EQ(Seat().Link().contentId, u"second");
}

TEST_F(NavigationTest, OnlyTheMmsSchemeMakesAVideoLink) {
    // GoesOn is not cancelled and leaves no trace, Refused is cancelled and logged, Link is
    // cancelled, logged and played.
    enum Outcome { GoesOn, Refused, Link };
    struct Case {
        const char* why;
        std::u16string url;
        Outcome outcome;
    };
    // Addresses that are no video link and no web page are refused by the
    // navigation policy; that is all that happens to them.
    const Case cases[] = {
        {"portal page under a /comms/ path", u"http://portal.example.invalid/comms/list.jsp", GoesOn},
        {"user id jimms in the portal address",
         u"http://192.0.2.10:5560/authsvl?macaddr=&ipaddr=&ltime=1&id=jimms&gender=M&age=30&atype=1", GoesOn},
        {"host named mms", u"http://mms.example.invalid/index.html", GoesOn},
        {"mms link inside a query", u"http://portal.example.invalid/go?to=mms://media/a.wmv#T", GoesOn},
        {"scheme in upper case", u"MMS://media.example.invalid/vod/a.wmv#T", Refused},
        {"scheme in mixed case", u"Mms://media.example.invalid/vod/a.wmv#T", Refused},
        {"scheme after a blank", u" mms://media.example.invalid/vod/a.wmv#T", Refused},
        {"mmsh scheme", u"mmsh://media.example.invalid/vod/a.wmv#T", Refused},
        {"empty address", u"", GoesOn},
        {"plain mms link", u"mms://media.example.invalid/vod/a.wmv", Link},
        {"mms link that names the servlet", u"mms://media.example.invalid/authsvl/a.wmv#T", Link},
    };
    StartWithLog();
    Open(kSeedLink);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Log, played addresses and close calls only grow, so each case is judged by the
        // difference from these values.
        const std::string logBefore = Log();
        const size_t playedBefore = PlayedUrls().size();
        const size_t closesBefore = CloseCalls();

        // The return value cannot tell Refused from Link, since both cancel. The log line and the
        // player's calls below do that.
        EXPECT_EQ(Fire(c.url), c.outcome != GoesOn);
        // Also waited for addresses that are no link: a timer started by mistake would show up as
        // one more played address.
        headless::Advance(200);
        if (c.outcome == Link) {
            EXPECT_EQ(LastLogText(), U8(c.url));
            EXPECT_EQ(PlayedUrls().size(), playedBefore + 1);
            EXPECT_EQ(CloseCalls(), closesBefore) << "a video link never closes the player";
            EXPECT_TRUE(FilmWindow()->IsWindowVisible());
        } else {
            // A refused address carries a prefix in the log, while a video link is logged bare.
            if (c.outcome == Refused) EXPECT_EQ(LastLogText(), "[OnBeforeNavigate2] REFUSED " + U8(c.url));
            else EXPECT_EQ(Log(), logBefore) << "nothing logged";
            EXPECT_EQ(PlayedUrls().size(), playedBefore) << "nothing played";
            EXPECT_EQ(Seat().Link().contentId, u"seed01");
            EXPECT_EQ(Seat().Link().url, u"http://media.example.invalid/vod/seed01.wmv");
        }
        // A Link case has replaced the seat's address, and a titled one the identifier too.
        // Reopening the seed restores both for the checks of the next case that is no link.
        Open(kSeedLink);
    }
}

TEST_F(NavigationTest, HashAtTheEndGivesNoTitleAndPlaysTheLinkAsReceived) {
    StartKiosk();
    Open(kSeedLink);
    // A # with nothing after it counts as no title, so the link is treated like one without #: not
    // cut, not moved to http, and the identifier kept.
    const std::u16string link = u"mms://media.example.invalid/vod/movie09.wmv#";
    EXPECT_TRUE(Fire(link));
    EXPECT_EQ(Seat().Link().title, u"");
    EXPECT_EQ(Seat().Link().url, link) << "still mms, still with its #";
    EXPECT_EQ(Seat().Link().contentId, u"seed01");
    headless::Advance(200);
    EXPECT_EQ(PlayedUrls().back(), link);
    EXPECT_EQ(FilmWindow()->GetWindowText(), u"재생");
}

TEST_F(NavigationTest, OnlyPercentTwentyIsDecodedAndOnlyInTheTitle) {
    StartKiosk();
    // "%2520" holds no "%20" as text and so stays, where a full decoder would make "%20" of it.
    // Two "%20" in a row give two blanks, and the broken "%2" at the end passes through. Address
    // and identifier keep their "%20" as received.
    EXPECT_TRUE(Fire(u"mms://media.example.invalid/vod/a%2Bb%20c.wmv#A%2Bb+c%41%20d%2520%20%20e%2"));
    EXPECT_EQ(Seat().Link().title, u"A%2Bb+c%41 d%2520  e%2");
    EXPECT_EQ(Seat().Link().url, u"http://media.example.invalid/vod/a%2Bb%20c.wmv");
    EXPECT_EQ(Seat().Link().contentId, u"a%2Bb%20c");
}

TEST_F(NavigationTest, LinkWithoutTitleKeepsThePreviousContentId) {
    StartKiosk();
    auto page = PageWithUpdateFunction();
    Open(u"mms://media.example.invalid/vod/movie01.wmv#Autumn%20Rain");
    Open(u"mms://media.example.invalid/vod/movie02.wmv");
    EXPECT_EQ(Seat().Link().contentId, u"movie01");
    EXPECT_EQ(Seat().Link().title, u"") << "the title is emptied for every link";

    // Escape closes the player and reports to the page. The report names movie01 although movie02
    // was playing, because the untitled link left the identifier alone. A single call also shows
    // that replacing one film by another reports nothing.
    headless::Post(FilmWindow(), WM_KEYDOWN, VK_ESCAPE);
    headless::Pump();
    const auto& calls = page->script->functions[u"updateViewContent"].calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].at(0).bstrVal, u"movie01");
}

TEST_F(NavigationTest, ServletAddressClosesAndHidesAPlayingPlayerWithoutTellingThePage) {
    StartKiosk();
    auto page = PageWithUpdateFunction();
    Open(u"mms://media.example.invalid/vod/movie01.wmv#T");
    // Kept to show below that the servlet address only hides this window and that the next link
    // shows the same one again.
    CWMPDialog* player = FilmWindow();
    ASSERT_TRUE(player->IsWindowVisible());

    EXPECT_FALSE(Fire(kPortal)) << "the servlet navigation goes ahead";
    EXPECT_EQ(CloseCalls(), 1u);
    EXPECT_FALSE(player->IsWindowVisible());
    EXPECT_EQ(FilmWindow(), player) << "hidden, not destroyed";
    EXPECT_NE(player->GetSafeHwnd(), nullptr);
    // This is the difference from closing with Escape, which calls the function with the content
    // identifier.
    EXPECT_TRUE(page->script->functions[u"updateViewContent"].calls.empty());

    Open(u"mms://media.example.invalid/vod/movie02.wmv#U");
    EXPECT_EQ(FilmWindow(), player);
    EXPECT_TRUE(player->IsWindowVisible());
}

TEST_F(NavigationTest, ServletAddressWithoutAPlayerDoesNothing) {
    StartKiosk();
    EXPECT_FALSE(Fire(kPortal));
    // Far longer than the player's delay, so a timer started by the servlet address would have
    // created the control by now.
    headless::Advance(1000);
    EXPECT_EQ(FilmWindow(), nullptr);
    EXPECT_EQ(headless::ControlsCreated(CWMPPlayer4::clsid), 0);
}

TEST_F(NavigationTest, ServletNameInUpperCaseDoesNotCloseThePlayer) {
    StartKiosk();
    Open(u"mms://media.example.invalid/vod/movie01.wmv#T");
    // The servlet's name is matched with its case. Both addresses are still ordinary http pages
    // and load, but the player stays open and untouched.
    for (const std::u16string url : {u"http://192.0.2.10:5560/AUTHSVL?atype=0", u"http://192.0.2.10:5560/AuthSvl"}) {
        SCOPED_TRACE(U8(url));
        EXPECT_FALSE(Fire(url));
        EXPECT_TRUE(FilmWindow()->IsWindowVisible());
        EXPECT_EQ(CloseCalls(), 0u);
    }
}

// ---- the navigation policy --------------------------------------------------

TEST_F(NavigationTest, OnlyWebPagesMayLoadAndEverythingElseIsRefusedAndLogged) {
    // The place matters for about:blank: a frame may load it, with or without a fragment, but the
    // top-level page may not.
    enum Where { Page, Frame };
    struct Case {
        std::u16string url;
        Where where;
        bool allowed;
    };
    // Here the scheme's case does not count, so "HTTPS:" passes, unlike "MMS:", which makes no
    // video link. "about:blankety" shows that a matching start is not enough, and the last three
    // have no usable scheme: a missing colon, none at all, and one that begins with a digit.
    const Case cases[] = {
        {u"http://portal.example.invalid/list.jsp", Page, true},
        {u"https://portal.example.invalid/list.jsp", Page, true},
        {u"HTTPS://portal.example.invalid/", Page, true},
        {u"http://portal.example.invalid/frame.html", Frame, true},
        {u"javascript:void(0)", Page, true},
        {u"javascript:go()", Frame, true},
        {u"about:blank", Frame, true},
        {u"about:blank#top", Frame, true},
        {u"about:blank", Page, false},
        {u"about:blankety", Frame, false},
        {u"about:srcdoc", Frame, false},
        {u"about:config", Page, false},
        {u"file:///etc/group", Page, false},
        {u"file:///etc/group", Frame, false},
        {u"FILE:///C:/config.ini", Page, false},
        {u"ftp://files.example.invalid/pub/", Page, false},
        {u"data:text/html,<h1>x</h1>", Page, false},
        {u"data:text/html,<h1>x</h1>", Frame, false},
        {u"view-source:http://portal.example.invalid/", Page, false},
        {u"mailto:staff@example.invalid", Page, false},
        {u"blob:http://portal.example.invalid/6c1b-44", Page, false},
        {u"blob:http://portal.example.invalid/6c1b-44", Frame, false},
        {u"chrome://settings", Page, false},
        {u"webkit://gpu", Page, false},
        {u"nilo-unknown:anything", Page, false},
        {u"http//portal.example.invalid/", Page, false},
        {u"//portal.example.invalid/", Page, false},
        {u"1http://portal.example.invalid/", Page, false},
    };
    StartWithLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.url) + (c.where == Frame ? " in a frame" : " as the page"));
        const std::string logBefore = Log();
        // Counting lines as well as reading the last one catches a refusal that is logged twice.
        const size_t linesBefore = LogTexts(logBefore).size();
        const bool cancelled = c.where == Frame ? headless::FireFrameBeforeNavigate2(Portal(), c.url)
                                                : Fire(c.url);
        EXPECT_EQ(cancelled, !c.allowed);
        if (c.allowed) {
            EXPECT_EQ(Log(), logBefore) << "nothing logged";
        } else {
            EXPECT_EQ(LogTexts(Log()).size(), linesBefore + 1) << "one line";
            EXPECT_EQ(LastLogText(), "[OnBeforeNavigate2] REFUSED " + U8(c.url));
        }
    }
}

TEST_F(NavigationTest, PortalAddressesAreJudgedLikeAnyOther) {
    WriteConfig("[CONFIG]\nenable_log=1\nserver_url=file:///srv/portal/authsvl\n");
    StartKiosk();
    // The kiosk's own first navigation passes through the same event: the request is recorded in
    // navigations, but nothing reaches completed, since the policy cancels it.
    ASSERT_EQ(Browser().navigations.size(), 1u);
    EXPECT_TRUE(Browser().completed.empty()) << "a portal on another scheme is not opened";
    EXPECT_EQ(LastLogText(), "[OnBeforeNavigate2] REFUSED " + U8(Browser().navigations[0]));
}

TEST_F(NavigationTest, RefusedServletAddressLeavesThePlayerAlone) {
    StartKiosk();
    Open(u"mms://media.example.invalid/vod/movie01.wmv#T");
    // The address names the servlet, but the policy is asked first. Were the name checked before
    // the scheme, a page could close the film with an address that never loads.
    EXPECT_TRUE(Fire(u"ftp://192.0.2.10/authsvl"));
    EXPECT_TRUE(FilmWindow()->IsWindowVisible());
    EXPECT_EQ(CloseCalls(), 0u);
}

TEST_F(NavigationTest, LongRefusedAddressIsCutSoItsLineIsWritten) {
    StartWithLog();
    const std::u16string huge = u"data:text/html," + std::u16string(100000, u'A');
    EXPECT_TRUE(Fire(huge));
    const std::string text = LastLogText();
    EXPECT_EQ(text, "[OnBeforeNavigate2] REFUSED " + U8(huge.substr(0, 256)) + "...");

    // A surrogate pair at the cut stays whole.
    const std::u16string emoji = u"data:," + std::u16string(249, u'x') + u"\U0001F600tail";
    EXPECT_TRUE(Fire(emoji));
    EXPECT_EQ(LastLogText(), "[OnBeforeNavigate2] REFUSED " + U8(emoji.substr(0, 255)) + "...");
}

// A page's video link is the page's text: its line is cut as a refused
// address's, so no page can roll the log over with a few links.
TEST_F(NavigationTest, LongVideoLinkIsCutInTheLogAndPlayedWhole) {
    StartWithLog();
    const std::u16string title = std::u16string(200000, u'T');
    const std::u16string link = u"mms://media.example.invalid/vod/movie01.wmv#" + title;
    const std::string logBefore = Log();
    EXPECT_TRUE(Fire(link));
    EXPECT_EQ(LastLogText(), U8(link.substr(0, 256)) + "...");
    // The cut text is 256 + 3 = 259 bytes, which leaves 40 for whatever the log puts around it.
    // The 200000 characters of the title would break this bound at once.
    EXPECT_LT(Log().size() - logBefore.size(), 300u);
    EXPECT_EQ(Seat().Link().title, title) << "the player gets the title whole";
}

// ---- the three helpers on their own ----------------------------------------

TEST(NavigationHelpers, TitleFromUrl) {
    struct Case {
        std::u16string url, title;
    };
    // A # at index 0 starts no title, so "#Title" gives nothing, and neither does a # at the end.
    // With several, the last one counts: "a#b#c" gives "c".
    const Case cases[] = {
        {u"", u""},
        {u"#", u""},
        {u".", u""},
        {u"##", u""},
        {u"#Title", u""},
        {u"a#", u""},
        {u"a#b%20c", u"b c"},
        {u"a#b#c", u"c"},
        {u"a#%20", u" "},
        {u"a#%2", u"%2"},
        {u"mms://h/v/a.wmv", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.url));
        EXPECT_EQ(GetTitleFromUrl(c.url), c.title);
    }
}

TEST(NavigationHelpers, UrlWithoutTitle) {
    struct Case {
        std::u16string url, cut;
    };
    // Cuts at the last # unless that is the first character: "##" becomes "#", but "#Title" stays.
    // "a#" is cut although it has no title, so a caller that must keep such a link whole, as
    // ParseVideoLink does, has to look at the title first.
    const Case cases[] = {
        {u"", u""},
        {u"#", u"#"},
        {u".", u"."},
        {u"##", u"#"},
        {u"#Title", u"#Title"},
        {u"a#", u"a"},
        {u"a#b#c", u"a#b"},
        {u"mms://h/v/a.wmv", u"mms://h/v/a.wmv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.url));
        EXPECT_EQ(GetUrlWithoutTitle(c.url), c.cut);
    }
}

TEST(NavigationHelpers, ContentIdComesFromThePathOnly) {
    struct Case {
        std::u16string url, id;
    };
    // Query and fragment are left out before the dot is looked for, so "movie?file=x.wmv" gives
    // nothing and "movie01.wmv#T.1" gives "movie01". The host's dots do not count either. The last
    // dot of the file name ends the identifier: "a.b.wmv" gives "a.b", and ".wmv" gives nothing.
    const Case cases[] = {
        {u"", u""},
        {u"#", u""},
        {u".", u""},
        {u"http://media.example.invalid", u""},
        {u"http://media.example.invalid/", u""},
        {u"http://media.example.invalid?x=a.b", u""},
        {u"http://media.example.invalid/vod/movie", u""},
        {u"http://media.example.invalid/vod/movie?file=x.wmv", u""},
        {u"http://media.example.invalid/vod/movie01.wmv", u"movie01"},
        {u"http://media.example.invalid/vod/movie01.wmv?ip=10.0.0.5", u"movie01"},
        {u"http://media.example.invalid/vod/movie01.wmv#T.1", u"movie01"},
        {u"http://media.example.invalid:8080/vod/movie01.wmv", u"movie01"},
        {u"http://media.example.invalid/vod/a.b.wmv", u"a.b"},
        {u"http://media.example.invalid/.wmv", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.url));
        EXPECT_EQ(GetContentIdFromUrl(c.url), c.id);
    }
}

// The decision and the link's parts as values, without a browser.
TEST(NavigationValues, EveryAddressGetsOneAction) {
    struct Case {
        std::u16string url;
        NavigationTarget target;
        NavigationAction action;
    } cases[] = {
        {u"mms://media.example.org/vod/a.wmv#A", NavigationTarget::TopLevel, NavigationAction::PlayVideo},
        {u"mms://media.example.org/vod/a.wmv", NavigationTarget::Frame, NavigationAction::PlayVideo},
        {u"http://vod.example.org/list", NavigationTarget::TopLevel, NavigationAction::Proceed},
        {u"", NavigationTarget::TopLevel, NavigationAction::Proceed},
        {u"http://vod.example.org:5560/authsvl?x=1", NavigationTarget::TopLevel, NavigationAction::OpenServlet},
        // A refused address never counts as the servlet's.
        {u"file:///C:/authsvl", NavigationTarget::TopLevel, NavigationAction::Refuse},
        {u"MMS://media.example.org/a.wmv", NavigationTarget::TopLevel, NavigationAction::Refuse},
        {u"about:blank", NavigationTarget::TopLevel, NavigationAction::Refuse},
        {u"about:blank", NavigationTarget::Frame, NavigationAction::Proceed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.url));
        // Compared as int so that a failure shows plain numbers for the two actions.
        EXPECT_EQ(int(DecideNavigation(c.url, c.target)), int(c.action));
    }
}

TEST(NavigationValues, AVideoLinkTakenApart) {
    // namesContent separates two kinds of empty identifier. For "noext#Title" it is true and the
    // empty value replaces the seat's; for a link without title it is false and the seat keeps
    // what it had.
    struct Case {
        std::u16string link, url, title;
        bool namesContent;
        std::u16string contentId;
    } cases[] = {
        {u"mms://m.example.org/vod/movie01.wmv#Autumn%20Rain", u"http://m.example.org/vod/movie01.wmv", u"Autumn Rain",
         true, u"movie01"},
        {u"mms://m.example.org/vod/movie01.wmv", u"mms://m.example.org/vod/movie01.wmv", u"", false, u""},
        {u"mms://m.example.org/vod/movie01.wmv#", u"mms://m.example.org/vod/movie01.wmv#", u"", false, u""},
        {u"mms://m.example.org/vod/noext#Title", u"http://m.example.org/vod/noext", u"Title", true, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.link));
        const VideoLink link = ParseVideoLink(c.link);
        EXPECT_EQ(U8(link.url), U8(c.url));
        EXPECT_EQ(U8(link.title), U8(c.title));
        EXPECT_EQ(link.namesContent, c.namesContent);
        EXPECT_EQ(U8(link.contentId), U8(c.contentId));
    }
}

}  // namespace
}  // namespace nilo::test
