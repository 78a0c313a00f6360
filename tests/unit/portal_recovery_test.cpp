// A portal that cannot be reached: the offline page in place of the
// browser's error page, the retries of TIMER_RETRY_PORTAL and their timing,
// the identity read afresh for each, and the two log lines of an outage.
#include "kiosk_fixture.h"
#include "platform/control_contract.h"
#include "portal/portal_recovery.h"
#include "platform/adapters.h"

#include <optional>
#include <string>
#include <vector>

namespace nilo::test {
namespace {

using namespace webbrowser;

const std::string kServer = "http://vod.example.org:5560/authsvl";
const std::string kPortal = kServer + "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&atype=0";
const std::string kStart = "------------------------------ START ------------------------------------";

class PortalRecoveryTest : public KioskTest {
protected:
    void SetUp() override {
        KioskTest::SetUp();
        headless::SetAdapterLists({{SeatAdapter()}});
    }

    void Start(const std::string& extraConfig = "") {
        WriteConfig("[CONFIG]\nenable_log=1\n" + extraConfig);
        StartKiosk();
    }

    size_t Loads() { return Browser().navigations.size(); }
    std::u16string LastLoad() { return Browser().navigations.back(); }
    UINT RetryPeriod() { return headless::TimerPeriod(*kiosk, TIMER_RETRY_PORTAL); }

    // The load under way fails: the browser's own page is kept off the
    // screen and the offline page is shown under the failed address.
    void FailLoad(int32_t status, const std::u16string& url) {
        const size_t shown = Browser().alternatePages.size();
        EXPECT_TRUE(headless::FireNavigateError(Portal(), url, status)) << "the error page is cancelled";
        ASSERT_EQ(Browser().alternatePages.size(), shown + 1);
        EXPECT_EQ(Browser().alternatePages.back().url, url);
        EXPECT_EQ(Browser().alternatePages.back().html, OfflinePageHtml());
    }

    // Waits out the armed retry: nothing a millisecond before it is due, one
    // new load when it is.
    void ExpectRetryAfter(UINT delay) {
        ASSERT_EQ(RetryPeriod(), delay);
        const size_t before = Loads();
        headless::Advance(delay - 1);
        ASSERT_EQ(Loads(), before) << "not before " << delay << " ms";
        headless::Advance(1);
        ASSERT_EQ(Loads(), before + 1) << "at " << delay << " ms";
    }
};

TEST_F(PortalRecoveryTest, FailureSequencesAreRetriedOnScheduleAndLoggedTwice) {
    struct Case {
        const char* what;
        std::vector<int32_t> failures;  // how each portal load fails, before one loads
        std::vector<UINT> delays;       // the retry period armed after each failure
        std::vector<std::string> lines; // what the log gets after START and the portal address
    };
    const std::string up = "[OnDocumentComplete] PORTAL LOADED AGAIN after ";
    const Case cases[] = {
        {"portal up at once", {}, {}, {}},
        {"server down at start, up for the first retry",
         {INET_E_CANNOT_CONNECT},
         {5000},
         {"[OnNavigateError] PORTAL UNREACHABLE (0x800C0004 cannot connect) " + kPortal, up + "1 try " + kPortal}},
        {"HTTP 500 twice",
         {500, 500},
         {5000, 10000},
         {"[OnNavigateError] PORTAL UNREACHABLE (HTTP 500) " + kPortal, up + "2 tries " + kPortal}},
        {"a night's outage of changing causes",
         {INET_E_CONNECTION_TIMEOUT, INET_E_RESOURCE_NOT_FOUND, 503, INET_E_CANNOT_CONNECT, INET_E_INVALID_CERTIFICATE,
          INET_E_DOWNLOAD_FAILURE, 404, INET_E_CANNOT_CONNECT},
         {5000, 10000, 20000, 40000, 60000, 60000, 60000, 60000},
         {"[OnNavigateError] PORTAL UNREACHABLE (0x800C000B time-out) " + kPortal, up + "8 tries " + kPortal}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Start();
        ASSERT_EQ(Loads(), 1u);
        for (size_t i = 0; i < c.failures.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(U8(LastLoad()), kPortal);
            FailLoad(c.failures[i], LastLoad());
            ExpectRetryAfter(c.delays[i]);
        }
        headless::FireDocumentComplete(Portal(), LastLoad());
        EXPECT_EQ(RetryPeriod(), 0u) << "stopped once the portal loaded";
        headless::Advance(3600 * 1000);
        EXPECT_EQ(Loads(), c.failures.size() + 1);

        std::vector<std::string> expected = {kStart, kPortal};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(LogTexts(Log()), expected);
        TearDown();
    }
}

TEST_F(PortalRecoveryTest, EachRetryReadsTheSeatsNetworkIdentityAgain) {
    // Two adapter queries a reading: no address for the first two readings.
    const AdapterSpec noAddress{"eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, "0.0.0.0", 2};
    headless::SetAdapterLists({{noAddress}, {noAddress}, {noAddress}, {noAddress}, {SeatAdapter()}});
    Start();
    const std::string early = kServer + "?macaddr=&ipaddr=&atype=0";
    EXPECT_EQ(U8(LastLoad()), early);
    FailLoad(INET_E_CANNOT_CONNECT, LastLoad());
    ExpectRetryAfter(5000);
    EXPECT_EQ(U8(LastLoad()), early);
    FailLoad(INET_E_CANNOT_CONNECT, LastLoad());
    ExpectRetryAfter(10000);
    EXPECT_EQ(U8(LastLoad()), kPortal) << "sent as soon as the seat has an address";
    headless::FireDocumentComplete(Portal(), LastLoad());

    EXPECT_EQ(LogTexts(Log()),
              (std::vector<std::string>{kStart, early,
                                        "[OnNavigateError] PORTAL UNREACHABLE (0x800C0004 cannot connect) " + early,
                                        "[OnDocumentComplete] PORTAL LOADED AGAIN after 2 tries " + kPortal}));
}

TEST_F(PortalRecoveryTest, AFailedPageGoesBackToThePortalAfterTenSeconds) {
    Start();
    headless::FireDocumentComplete(Portal(), LastLoad());
    const std::u16string page = u"http://vod.example.org:5560/list?page=2";
    FailLoad(404, page);
    ExpectRetryAfter(10000);
    EXPECT_EQ(U8(LastLoad()), kPortal);
    headless::FireDocumentComplete(Portal(), LastLoad());
    EXPECT_EQ(RetryPeriod(), 0u);

    // That opening of the portal is logged as any other; its failure starts
    // an outage of its own.
    FailLoad(500, LastLoad());
    ExpectRetryAfter(5000);
    headless::FireDocumentComplete(Portal(), LastLoad());
    EXPECT_EQ(LogTexts(Log()), (std::vector<std::string>{
                                   kStart, kPortal, "[OnNavigateError] PAGE UNREACHABLE (HTTP 404) " + U8(page), kPortal,
                                   "[OnNavigateError] PORTAL UNREACHABLE (HTTP 500) " + kPortal,
                                   "[OnDocumentComplete] PORTAL LOADED AGAIN after 1 try " + kPortal}));
}

TEST_F(PortalRecoveryTest, NoSecondPortalLoadWhileOneIsUnderWay) {
    WriteBytes(CertifyFile(), "T1,kim01,M,25");
    ConfigureCertifyType(1, "certify_interval=3\n");
    StartKiosk();
    const std::string first = kServer + "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&ltime=T1&id=kim01&gender=M&age=25&atype=1";
    const std::string second = kServer + "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&ltime=T2&id=lee02&gender=F&age=31&atype=1";
    FailLoad(INET_E_CANNOT_CONNECT, LastLoad());

    // The identity changes during the outage: a new visitor's session, and
    // the portal opens with it at once, logged as today; the retry due while
    // that load is under way opens nothing.
    WriteBytes(CertifyFile(), "T2,lee02,F,31");
    headless::Advance(3000);
    ASSERT_EQ(Loads(), 2u);
    EXPECT_EQ(U8(LastLoad()), second);
    headless::Advance(2000);
    EXPECT_EQ(Loads(), 2u) << "the retry waits for the load under way";
    EXPECT_EQ(RetryPeriod(), 0u);

    // That load fails too: the next retry follows the schedule.
    FailLoad(INET_E_CANNOT_CONNECT, LastLoad());
    ExpectRetryAfter(10000);
    EXPECT_EQ(U8(LastLoad()), second);
    headless::FireDocumentComplete(Portal(), LastLoad());

    const auto texts = LogTexts(Log());
    const std::vector<std::string> tail(texts.end() - 5, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{first, "[OnNavigateError] PORTAL UNREACHABLE (0x800C0004 cannot connect) " + first,
                                             "[Reset] new identity", second,
                                             "[OnDocumentComplete] PORTAL LOADED AGAIN after 2 tries " + second}));
}

TEST_F(PortalRecoveryTest, AVideoLinkDuringAnOutageOpensThePlayerAndTheRetriesGoOn) {
    Start();
    FailLoad(INET_E_CANNOT_CONNECT, LastLoad());
    const std::u16string link = u"mms://media.example.org/vod/movie01.wmv#Autumn%20Rain";
    EXPECT_TRUE(headless::FireBeforeNavigate2(Portal(), link));
    headless::Advance(200);
    ASSERT_NE(FilmWindow(), nullptr);
    EXPECT_TRUE(FilmWindow()->IsWindowVisible());
    EXPECT_EQ(LogTexts(Log()).back(), U8(link));
    // The retry stays due 5 s after the failure.
    EXPECT_EQ(RetryPeriod(), 5000u);
    headless::Advance(4799);
    EXPECT_EQ(Loads(), 1u);
    headless::Advance(1);
    EXPECT_EQ(Loads(), 2u);
}

TEST_F(PortalRecoveryTest, AFrameThatFailsLeavesThePageAlone) {
    Start();
    headless::FireDocumentComplete(Portal(), LastLoad());
    EXPECT_FALSE(headless::FireFrameNavigateError(Portal(), u"http://ads.example.org/banner", 500));
    EXPECT_TRUE(Browser().alternatePages.empty());
    EXPECT_EQ(RetryPeriod(), 0u);
    EXPECT_EQ(LogTexts(Log()), (std::vector<std::string>{kStart, kPortal}));
}

TEST_F(PortalRecoveryTest, APageThatLoadsIsNotTakenForThePortal) {
    Start();
    headless::FireDocumentComplete(Portal(), LastLoad());
    // Later pages finish and fail without making the portal down or up.
    headless::FireDocumentComplete(Portal(), u"http://vod.example.org:5560/list");
    FailLoad(INET_E_CANNOT_CONNECT, u"http://vod.example.org:5560/list?page=3");
    EXPECT_EQ(RetryPeriod(), kBackToPortalDelay);
    EXPECT_EQ(LogTexts(Log()).back(),
              "[OnNavigateError] PAGE UNREACHABLE (0x800C0004 cannot connect) http://vod.example.org:5560/list?page=3");
}

TEST_F(PortalRecoveryTest, APortalAddressTheKioskRefusesIsNotWaitedFor) {
    // A server address on a refused scheme is cancelled: its load never ends.
    Start("server_url=ftp://vod.example.org/authsvl\n");
    FailLoad(500, u"http://vod.example.org:5560/other");
    EXPECT_EQ(RetryPeriod(), kBackToPortalDelay) << "another page's failure";
    const size_t loads = Loads();
    headless::Advance(kBackToPortalDelay);
    EXPECT_EQ(Loads(), loads + 1) << "the portal opens again: no load of the refused address is waited for";
}

TEST(PortalRecoveryValues, RetryDelaysGrowToAMinute) {
    const std::pair<int, unsigned> cases[] = {{-1, 5000}, {0, 5000},  {1, 10000}, {2, 20000},
                                              {3, 40000}, {4, 60000}, {5, 60000}, {1000000, 60000}};
    for (const auto& [tries, delay] : cases) EXPECT_EQ(PortalRetryDelay(tries), delay) << tries;
}

TEST(PortalRecoveryValues, StatusCodesAsStaffReadThem) {
    const std::pair<int32_t, std::string> cases[] = {
        {500, "HTTP 500"},
        {404, "HTTP 404"},
        {INET_E_CANNOT_CONNECT, "0x800C0004 cannot connect"},
        {INET_E_RESOURCE_NOT_FOUND, "0x800C0005 name not resolved"},
        {INET_E_DOWNLOAD_FAILURE, "0x800C0008 connection failed"},
        {INET_E_CONNECTION_TIMEOUT, "0x800C000B time-out"},
        {INET_E_INVALID_CERTIFICATE, "0x800C0019 TLS failed"},
        {int32_t(0x80004005), "0x80004005"},
        {0, "0x00000000"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(U8(NavigateErrorText(status)), text);
}

TEST(PortalRecoveryValues, TheOfflinePageNamesNoAddressCodeOrLink) {
    const std::string page = U8(OfflinePageHtml());
    EXPECT_NE(page.find("서비스에 연결할 수 없습니다"), std::string::npos);
    EXPECT_NE(page.find("The service cannot be reached"), std::string::npos);
    EXPECT_NE(page.find("try again by itself"), std::string::npos);
    for (const char* absent : {"http", "<a", "<script", "<img", "<iframe", "src=", "0x", "error", "Error"})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
}

TEST(PortalRecoveryValues, ALongAddressIsCutInTheLogLine) {
    const std::u16string url = u"http://vod.example.org/" + std::u16string(2000, u'a');
    const std::u16string line = PortalUnreachableLogText(500, url);
    EXPECT_LT(line.size(), 320u);
    EXPECT_EQ(line.substr(line.size() - 3), u"...");
}

// The recovery's state as a value: which load is the portal's, the outage's
// two log lines, and the delay before each retry.
TEST(PortalRecoveryState, AnOutageFromFirstFailureToReturn) {
    const std::u16string portal = u"http://vod.example.org:5560/authsvl?atype=0";
    PortalRecovery recovery;
    recovery.Opening(portal);
    EXPECT_TRUE(recovery.Loading());

    PortalRecovery::Retry retry = recovery.Failed(portal, INET_E_CANNOT_CONNECT);
    EXPECT_EQ(U8(retry.logLine), U8(PortalUnreachableLogText(INET_E_CANNOT_CONNECT, portal)));
    EXPECT_EQ(retry.delay, 5000u);
    EXPECT_TRUE(recovery.Down());
    EXPECT_FALSE(recovery.Loading());

    recovery.Opening(portal);
    retry = recovery.Failed(portal, 500);
    EXPECT_EQ(retry.logLine, u"") << "one line per outage";
    EXPECT_EQ(retry.delay, 10000u);

    recovery.Opening(portal);
    const std::optional<std::u16string> line = recovery.Loaded();
    ASSERT_TRUE(line);
    EXPECT_EQ(U8(*line), U8(PortalLoadedAgainLogText(2, portal)));
    EXPECT_FALSE(recovery.Down());

    // Pages that finish or fail later are not the portal's.
    EXPECT_FALSE(recovery.Loaded());
    retry = recovery.Failed(u"http://vod.example.org/list", 404);
    EXPECT_EQ(U8(retry.logLine), U8(PageUnreachableLogText(404, u"http://vod.example.org/list")));
    EXPECT_EQ(retry.delay, kBackToPortalDelay);
    EXPECT_FALSE(recovery.Down());
}

TEST(PortalRecoveryState, ACancelledOpeningIsNotWaitedFor) {
    PortalRecovery recovery;
    recovery.Opening(u"ftp://vod.example.org/authsvl");
    recovery.Cancelled();
    EXPECT_FALSE(recovery.Loading());
    EXPECT_FALSE(recovery.Loaded());
    // Its own address failing later still counts as the portal's.
    EXPECT_EQ(recovery.Failed(u"ftp://vod.example.org/authsvl", 500).delay, 5000u);
    EXPECT_TRUE(recovery.Down());
}

}  // namespace
}  // namespace nilo::test
