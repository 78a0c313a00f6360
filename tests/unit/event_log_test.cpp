// VOD.log: format, creation, append, trimming, code page, sharing, the
// escapes of control characters and the folding of floods.
#include "kiosk_fixture.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/files.h"

namespace nilo::test {
namespace {

class EventLogTest : public KioskTest {
protected:
    void SetUp() override {
        KioskTest::SetUp();
        g_bEnableLog = 1;
        // Each case folds lines afresh, as the log does once a VOD.log it has
        // written is gone (the second round makes sure one was written).
        for (int i = 0; i < 2; ++i) {
            WriteLog(u"afresh");
            fs::remove(File("VOD.log"));
        }
        headless::ForgetRecords();
    }
};

using namespace std::string_literals;

const std::u16string kStart = u"------------------------------ START ------------------------------------";

// "[OnBeforeNavigate2] REFUSED file:///etc/group?N" and padding up to the
// 256 characters a page's address is cut to.
std::u16string RefusedLine(int n) {
    const std::string number = std::to_string(n);
    std::u16string address = u"file:///etc/group?" + std::u16string(number.begin(), number.end()) + u"&";
    address.resize(256, u'x');
    return u"[OnBeforeNavigate2] REFUSED " + address;
}

size_t CountOf(const std::vector<std::string>& texts, const std::string& start) {
    size_t n = 0;
    for (const auto& text : texts) n += text.compare(0, start.size(), start) == 0;
    return n;
}

TEST_F(EventLogTest, DisabledLogTouchesNoFile) {
    g_bEnableLog = 0;
    WriteLog(u"nothing");
    EXPECT_FALSE(fs::exists(File("VOD.log")));
}

TEST_F(EventLogTest, DisabledKioskCreatesNoLogAtStart) {
    g_bEnableLog = 0;
    WriteConfig("[CONFIG]\nenable_log=0\n");
    StartKiosk();
    EXPECT_FALSE(fs::exists(File("VOD.log")));
}

TEST_F(EventLogTest, LinesAreStampedAndEndWithCrLf) {
    headless::SetLocalTime(SYSTEMTIME{2026, 3, 6, 7, 9, 5, 2, 417});
    WriteLog(u"first");
    headless::SetLocalTime(SYSTEMTIME{2026, 12, 5, 31, 23, 59, 59, 0});
    WriteLog(u"second");
    EXPECT_EQ(Log(), "03/07 09:05:02 first\r\n12/31 23:59:59 second\r\n");
}

TEST_F(EventLogTest, ExistingFileIsAppendedTo) {
    WriteBytes(File("VOD.log"), "earlier\r\n");
    WriteLog(u"later");
    EXPECT_EQ(Log(), "earlier\r\n03/07 09:05:02 later\r\n");
}

TEST_F(EventLogTest, FileOverTheLimitIsEmptiedFirstAndKeptOnceBesideIt) {
    struct Case {
        uint64_t size;
        bool emptied;
    } cases[] = {{LOG_SIZE_LIMIT - 1, false}, {LOG_SIZE_LIMIT, false}, {LOG_SIZE_LIMIT + 1, true}, {3 * LOG_SIZE_LIMIT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        WriteBytes(File("VOD.old.log"), "an older log");
        const std::string full = "START\r\n" + std::string(c.size - 7, 'x');
        WriteBytes(File("VOD.log"), full);
        WriteLog(u"line");
        const std::string line = "03/07 09:05:02 line\r\n";
        const std::string log = Log();
        if (c.emptied) {
            EXPECT_EQ(log, line);
            EXPECT_EQ(ReadBytes(File("VOD.old.log")), full) << "what it held, START and all, is kept";
        } else {
            ASSERT_EQ(log.size(), c.size + line.size());
            EXPECT_EQ(log.substr(c.size), line);
            EXPECT_EQ(ReadBytes(File("VOD.old.log")), "an older log");
        }
    }
}

// A log that cannot be kept (its old log held open elsewhere) grows on and
// is kept at the next line that can; past twice the limit it is emptied all
// the same, so the disk never fills.
TEST_F(EventLogTest, LogThatCannotBeKeptGrowsUpToTwiceTheLimit) {
    const std::string full(LOG_SIZE_LIMIT + 1, 'x');
    WriteBytes(File("VOD.log"), full);
    {
        CFile holder;
        ASSERT_TRUE(holder.Open(WindowsPath(File("VOD.old.log")), CFile::modeCreate | CFile::modeReadWrite |
                                                                        CFile::shareExclusive));
        WriteLog(u"grows");
        EXPECT_EQ(Log().size(), full.size() + 22);
    }
    WriteLog(u"kept");
    EXPECT_EQ(Log(), "03/07 09:05:02 kept\r\n");
    EXPECT_EQ(ReadBytes(File("VOD.old.log")), full + "03/07 09:05:02 grows\r\n");

    WriteBytes(File("VOD.log"), std::string(2 * LOG_SIZE_LIMIT + 1, 'y'));
    CFile holder;
    ASSERT_TRUE(holder.Open(WindowsPath(File("VOD.old.log")), CFile::modeReadWrite | CFile::shareExclusive));
    WriteLog(u"emptied");
    EXPECT_EQ(Log(), "03/07 09:05:02 emptied\r\n");
}

TEST_F(EventLogTest, TextIsWrittenInTheAnsiCodePage) {
    SetACP(949);
    WriteLog(u"재생 OK");
    EXPECT_EQ(Log(), "03/07 09:05:02 \xC0\xE7\xBB\xFD OK\r\n");
}

TEST_F(EventLogTest, CharactersOutsideTheCodePageBecomeItsDefaultCharacter) {
    SetACP(1252);
    WriteLog(u"caf\u00e9 \uc7ac\uc0dd \u20ac");
    EXPECT_EQ(Log(), "03/07 09:05:02 caf\xE9 ?? \x80\r\n");
}

TEST_F(EventLogTest, NoByteOrderMark) {
    WriteLog(u"x");
    EXPECT_EQ(Log().substr(0, 2), "03");
}

TEST_F(EventLogTest, LongLineIsWrittenWhole) {
    // A long portal address is exactly what staff look for: WriteLog cuts
    // nothing (a video link is cut before it comes here).
    const std::u16string url = u"http://portal.example.org/authsvl?id=" + std::u16string(3000, u'a');
    WriteLog(url);
    EXPECT_EQ(Log(), "03/07 09:05:02 " + U8(url) + "\r\n");
}

TEST_F(EventLogTest, LineIsDroppedWhileAnotherOpenerHoldsTheFile) {
    WriteLog(u"one");
    {
        CFile holder;
        ASSERT_TRUE(holder.Open(WindowsPath(File("VOD.log")), CFile::modeReadWrite | CFile::shareExclusive));
        WriteLog(u"lost");
    }
    WriteLog(u"three");
    EXPECT_EQ(Log(), "03/07 09:05:02 one\r\n03/07 09:05:02 three\r\n");
}

// What a page or a film server puts in an address cannot act on the terminal
// that shows the log: no cleared screen, no line of its own making.
TEST_F(EventLogTest, ControlCharactersFromOutsideAreWrittenAsEscapesInBothLogs) {
    WriteLog(u"[Player] REFUSED http://x/\x1b[2J\b\v\f\x7f\u0085 fake\r\n\u2028line\t\u202Egpj.exe"s,
             LogPriority::Warning);
    WriteLog(u"[OnBeforeNavigate2] REFUSED about:a\0hidden"s, LogPriority::Warning);
    WriteLog(u"SOFTWARE\\Orvane\\Client");
    const std::vector<std::u16string> texts = {
        u"[Player] REFUSED http://x/\\x1B[2J\\x08\\x0B\\x0C\\x7F\\x85 fake\\x0D\\x0A\\u2028line\\x09\\u202Egpj.exe",
        u"[OnBeforeNavigate2] REFUSED about:a\\x00hidden",
        u"SOFTWARE\\Orvane\\Client",
    };
    std::string expected;
    for (const auto& text : texts) expected += "03/07 09:05:02 " + U8(text) + "\r\n";
    EXPECT_EQ(Log(), expected);
    const auto system = headless::SystemLog();
    ASSERT_EQ(system.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(system[i].second, texts[i]);
        EXPECT_EQ(system[i].first, int(i < 2 ? LogPriority::Warning : LogPriority::Info));
    }
}

TEST_F(EventLogTest, LinesPastAKindsBurstAreCountedOnALineOfTheirOwn) {
    WriteLog(kStart);
    for (int i = 0; i < 25; ++i) WriteLog(RefusedLine(i), LogPriority::Warning);
    WriteLog(u"[Reset] idle 20 min");
    headless::Advance(59999);
    WriteLog(u"[Reset] new identity");
    headless::Advance(1);
    WriteLog(u"[Reset] new identity");

    std::vector<std::string> expected = {U8(kStart)};
    for (int i = 0; i < 20; ++i) expected.push_back(U8(RefusedLine(i)));
    expected.push_back("[Reset] idle 20 min");
    expected.push_back("[Reset] new identity");
    expected.push_back("[Log] FOLDED 5 lines like [OnBeforeNavigate2] REFUSED");
    expected.push_back("[Reset] new identity");
    EXPECT_EQ(LogTexts(Log()), expected);

    // The journal gets what VOD.log gets; a count is a warning.
    const auto system = headless::SystemLog();
    ASSERT_EQ(system.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(U8(system[i].second), expected[i]);
    EXPECT_EQ(system[expected.size() - 2].first, int(LogPriority::Warning));
}

// A page that adds and removes fifty frames on refused addresses every 100 ms
// used to fill VOD.log past its limit twice in half a minute, leaving both
// logs nothing but REFUSED lines.
TEST_F(EventLogTest, AFrameFloodKeepsTheLogsHistory) {
    WriteLog(kStart);
    WriteLog(u"http://192.0.2.10:5560/authsvl?macaddr=001A2B3C4D5E");
    for (int tenth = 0; tenth < 400; ++tenth) {
        for (int i = 0; i < 50; ++i) WriteLog(RefusedLine(tenth * 50 + i), LogPriority::Warning);
        if (tenth == 200) WriteLog(u"[Reset] idle 20 min");
        headless::Advance(100);
    }
    WriteLog(RefusedLine(0), LogPriority::Warning);

    const std::string log = Log();
    const std::vector<std::string> texts = LogTexts(log);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], U8(kStart));
    EXPECT_EQ(texts[1], "http://192.0.2.10:5560/authsvl?macaddr=001A2B3C4D5E");
    EXPECT_EQ(CountOf(texts, "[Reset] idle 20 min"), 1u);
    // The burst and one line for each 10 s.
    EXPECT_EQ(CountOf(texts, "[OnBeforeNavigate2] REFUSED"), 20u + 4u);
    EXPECT_EQ(CountOf(texts, "[Log] FOLDED "), 4u);
    EXPECT_EQ(texts[texts.size() - 2], "[Log] FOLDED 4999 lines like [OnBeforeNavigate2] REFUSED");
    EXPECT_LT(log.size(), LOG_SIZE_LIMIT / 100);
    EXPECT_FALSE(fs::exists(File("VOD.old.log")));
}

// Staff who remove VOD.log start a log of its own; so does each test.
TEST_F(EventLogTest, ARemovedLogBeginsWithAWholeBurstAndNoCount) {
    for (int i = 0; i < 30; ++i) WriteLog(RefusedLine(i), LogPriority::Warning);
    fs::remove(File("VOD.log"));
    for (int i = 0; i < 20; ++i) WriteLog(RefusedLine(i), LogPriority::Warning);
    const std::vector<std::string> texts = LogTexts(Log());
    EXPECT_EQ(texts.size(), 20u);
    EXPECT_EQ(CountOf(texts, "[OnBeforeNavigate2] REFUSED"), 20u);
}

}  // namespace
}  // namespace nilo::test
