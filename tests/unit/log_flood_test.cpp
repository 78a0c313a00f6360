// Folding of log floods: which lines are alike, how many of a kind are
// written, and when the count of those held back is written.
#include "common/log_flood.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nilo {
namespace {

const std::u16string kRefused = u"[OnBeforeNavigate2] REFUSED file:///etc/group?";
const std::u16string kStart = u"------------------------------ START ------------------------------------";
const std::u16string kEnd = u"------------------------------ END by Key ------------------------------------";

std::string U8(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::u16string Numbered(const std::u16string& text, int n) {
    const std::string digits = std::to_string(n);
    return text + std::u16string(digits.begin(), digits.end());
}

TEST(LogLineKindTest, TagAndWordSchemeOrFirstWord) {
    struct Case {
        std::u16string text, kind;
    } cases[] = {
        {u"[OnBeforeNavigate2] REFUSED file:///etc/group?1", u"[OnBeforeNavigate2] REFUSED"},
        {u"[Player] REFUSED mms://127.0.0.1/a.m3u8", u"[Player] REFUSED"},
        {u"[Player] NO SOUND no audio sink", u"[Player] NO"},
        {u"[Reset] idle 20 min", u"[Reset] idle"},
        {u"[Reset] new identity", u"[Reset] new"},
        {u"[LICENSE] USE 64Bit Flag ", u"[LICENSE] USE"},
        {u"[Is64bitSystem()] ret = 1", u"[Is64bitSystem()] ret"},
        {u"[Reset]", u"[Reset]"},
        {u"[Tag]   spaced out", u"[Tag] spaced"},
        {u"mms://127.0.0.1:8080/videos/ball.wmv#Ball", u"mms"},
        {u"MMS://host/a.wmv", u"mms"},
        {u"mms:no-slashes/a b", u"mms"},
        {u"http://192.0.2.10:5560/authsvl?macaddr=001A2B3C4D5E", u"http"},
        {u"view-source+x.y://z", u"view-source+x.y"},
        {u"SOFTWARE\\Orvane\\Client", u"SOFTWARE\\Orvane\\Client"},
        {u"2", u"2"},
        {u"first line", u"first"},
        {u"[no closing bracket", u"[no"},
        {u"1http://x", u"1http://x"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(LogLineKind(c.text), c.kind);
    }
}

// Lines of one kind, one every interval: how many are written.
TEST(LogFloodTest, AKindWritesItsBurstThenOneLinePerRefill) {
    struct Case {
        DWORD interval;
        int lines;
        int written;
    } cases[] = {
        {0, 1000, 20},        // all at once: the burst
        {100, 500, 24},       // 49.9 s: the burst and 4 refills
        {5000, 100, 69},      // 495 s: 20 + 49
        {9999, 300, 300},     // just under the rate: the burst is never spent
        {10000, 1000, 1000},  // at the rate, for ever
        {60000, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        LogFlood flood;
        int written = 0;
        for (int i = 0; i < c.lines; ++i) written += flood.Take(Numbered(kRefused, i), DWORD(i) * c.interval).write;
        EXPECT_EQ(written, c.written);
    }
}

TEST(LogFloodTest, TheCountIsWrittenBeforeTheKindsNextLine) {
    LogFlood flood;
    for (int i = 0; i < 1000; ++i) flood.Take(Numbered(kRefused, i), 0);
    // Refilled, but not yet one whole line's worth.
    LogFlood::Decision held = flood.Take(kRefused, 9999);
    EXPECT_FALSE(held.write);
    EXPECT_TRUE(held.counts.empty());

    const LogFlood::Decision next = flood.Take(kRefused, 10000);
    EXPECT_TRUE(next.write);
    EXPECT_EQ(next.counts, std::vector<std::u16string>{u"[Log] FOLDED 981 lines like [OnBeforeNavigate2] REFUSED"});
    // Counted once: the next folded lines start a count of their own.
    EXPECT_FALSE(flood.Take(kRefused, 10000).write);
    EXPECT_EQ(flood.Take(kRefused, 20000).counts,
              std::vector<std::u16string>{u"[Log] FOLDED 1 line like [OnBeforeNavigate2] REFUSED"});
}

TEST(LogFloodTest, OtherKindsAreNotHeldBack) {
    LogFlood flood;
    int refused = 0, players = 0, resets = 0;
    for (int i = 0; i < 3000; ++i) {
        refused += flood.Take(Numbered(kRefused, i), DWORD(i)).write;
        if (i % 200 == 0) players += flood.Take(Numbered(u"[Player] REFUSED mms://h/", i), DWORD(i)).write;
        if (i % 300 == 0) resets += flood.Take(u"[Reset] idle 20 min", DWORD(i)).write;
        if (i % 500 == 0) {
            const LogFlood::Decision start = flood.Take(kStart, DWORD(i));
            EXPECT_TRUE(start.write);
        }
    }
    EXPECT_EQ(refused, 20);
    EXPECT_EQ(players, 15);
    EXPECT_EQ(resets, 10);
    // The log's own lines, START and END are never folded.
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(flood.Take(u"[Log] FOLDED 1 line like x", 3000).write);
        EXPECT_TRUE(flood.Take(kEnd, 3000).write);
    }
}

TEST(LogFloodTest, ACountWaitsAtMostAMinuteForAnyLine) {
    struct Case {
        DWORD at;
        std::u16string line;
        std::vector<std::u16string> counts;
    } cases[] = {
        {59999, u"[Reset] idle 20 min", {}},
        {60000, u"[Reset] idle 20 min", {u"[Log] FOLDED 5 lines like [OnBeforeNavigate2] REFUSED"}},
        {60000, u"[Log] something of the log's own", {u"[Log] FOLDED 5 lines like [OnBeforeNavigate2] REFUSED"}},
        // START and END take every count with them.
        {1000, kEnd, {u"[Log] FOLDED 5 lines like [OnBeforeNavigate2] REFUSED"}},
        {0, kStart, {u"[Log] FOLDED 5 lines like [OnBeforeNavigate2] REFUSED"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.line) + " at " + std::to_string(c.at));
        LogFlood flood;
        for (int i = 0; i < 25; ++i) flood.Take(kRefused, 0);
        const LogFlood::Decision decision = flood.Take(c.line, c.at);
        EXPECT_TRUE(decision.write);
        EXPECT_EQ(decision.counts, c.counts);
    }
}

// Every line of a long flood is either written or counted, once.
TEST(LogFloodTest, EveryFoldedLineIsCountedOnce) {
    LogFlood flood;
    long long lines = 0, written = 0, counted = 0, countLines = 0;
    const auto take = [&](const std::u16string& text, DWORD at) {
        const LogFlood::Decision decision = flood.Take(text, at);
        for (const auto& count : decision.counts) {
            const std::string line = U8(count);
            const std::string head = "[Log] FOLDED ";
            ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
            EXPECT_NE(line.find(" like [OnBeforeNavigate2] REFUSED"), std::string::npos) << line;
            counted += std::stoll(line.substr(head.size()));
            ++countLines;
        }
        written += decision.write;
    };
    // Ten minutes of a frame flood: fifty refused addresses every 100 ms.
    for (DWORD at = 0; at < 600000; at += 100)
        for (int i = 0; i < 50; ++i, ++lines) take(Numbered(kRefused, i), at);
    EXPECT_EQ(written, 20 + 59);
    EXPECT_EQ(countLines, 59) << "one count before each line written after the burst";
    take(kEnd, 600000);
    EXPECT_EQ(written + counted, lines + 1);
}

TEST(LogFloodTest, TheClockWrappingDoesNotStopALog) {
    LogFlood flood;
    const DWORD beforeWrap = 0xFFFFFFFFu - 5000;
    for (int i = 0; i < 30; ++i) flood.Take(kRefused, beforeWrap);
    const LogFlood::Decision decision = flood.Take(kRefused, beforeWrap + 10000);  // 4999 after the wrap
    EXPECT_TRUE(decision.write);
    EXPECT_EQ(decision.counts, std::vector<std::u16string>{u"[Log] FOLDED 10 lines like [OnBeforeNavigate2] REFUSED"});
}

// Kinds are made by the program, not the page, but however many there are,
// the table stays small and every line is still counted.
TEST(LogFloodTest, PastTheTableNewKindsShareOneBudgetUntilKindsGoQuiet) {
    LogFlood flood;
    for (size_t k = 0; k < LogFlood::kMaxKinds; ++k)
        for (int i = 0; i <= 20; ++i) flood.Take(Numbered(u"kind", int(k)), 0);
    int written = 0;
    for (int k = 0; k < 25; ++k) written += flood.Take(Numbered(u"new", k), 0).write;
    EXPECT_EQ(written, 20);

    const LogFlood::Decision minute = flood.Take(u"[Reset] idle", 60000);
    ASSERT_EQ(minute.counts.size(), LogFlood::kMaxKinds + 1);
    EXPECT_EQ(minute.counts.front(), u"[Log] FOLDED 5 lines like (other kinds)");
    EXPECT_EQ(minute.counts.back(), u"[Log] FOLDED 1 line like kind9");

    // All quiet again after 200 s: a new kind has a burst of its own.
    written = 0;
    for (int i = 0; i < 25; ++i) written += flood.Take(u"late", 260000).write;
    EXPECT_EQ(written, 20);
    EXPECT_EQ(flood.Take(u"late", 270000).counts, std::vector<std::u16string>{u"[Log] FOLDED 5 lines like late"});
}

}  // namespace
}  // namespace nilo
