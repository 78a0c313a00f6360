/*
 * Decides for each log line whether it is written or only counted, and which owed counts go out
 * ahead of it. The text is reduced to a kind, the kind's credit is brought up to the present tick,
 * and a written line is paid for out of that credit. The kinds live in one map that persists
 * between calls, so the ticks passed in must come from the same clock.
 */
#include "common/log_flood.h"

#include "common/wide_text.h"

#include <algorithm>
#include <iterator>

namespace nilo {

namespace {
// 20 lines at 10000 ms each: 200000 ms, so a kind silent for 200 seconds has its whole burst
// again.
constexpr uint64_t kFullCredit = LogFlood::kBurst * LogFlood::kRefillMs;
const std::u16string kOwnTag = u"[Log]";
// Holds a space and no leading bracket, so LogLineKind cannot return it for a real line.
const std::u16string kOtherKinds = u"(other kinds)";

// The START and END lines.
bool IsBanner(const std::u16string& text) { return text.compare(0, 3, u"---") == 0; }

bool StartsWith(const std::u16string& text, const std::u16string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// "mms" of "mms://host/..." (or of "mms:anything"), in lower case; empty
// when the text does not start with a scheme.
std::u16string SchemeOf(const std::u16string& text) {
    std::u16string scheme;
    for (char16_t c : text) {
        if (c == u':') return scheme;
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        // A digit or sign cannot come first, so "12:30" has no scheme, while "Error: text" counts
        // as scheme "error".
        if (!IsLetter(c) && !(other && !scheme.empty())) return {};
        scheme += (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
    }
    return {};
}

// Without a further space, find gives npos and substr takes the rest of the text.
std::u16string WordAt(const std::u16string& text, size_t from) {
    return text.substr(from, text.find(u' ', from) - from);
}

std::u16string FoldedLine(const std::u16string& kind, uint64_t count) {
    return kOwnTag + u" FOLDED " + DecimalText(static_cast<long long>(count)) +
           (count == 1 ? u" line like " : u" lines like ") + kind;
}
}  // namespace

std::u16string LogLineKind(const std::u16string& text) {
    const size_t close = text.find(u']');
    if (!text.empty() && text[0] == u'[' && close != std::u16string::npos) {
        const size_t word = text.find_first_not_of(u' ', close + 1);
        const std::u16string tag = text.substr(0, close + 1);
        return word == std::u16string::npos ? tag : tag + u" " + WordAt(text, word);
    }
    const std::u16string scheme = SchemeOf(text);
    return scheme.empty() ? WordAt(text, 0) : scheme;
}

// Finds or creates the kind and refills its credit. The sweep runs only when a new name meets a
// full map; the shared entry may then be added as one more than kMaxKinds.
LogFlood::Kind& LogFlood::KindNamed(std::u16string name, DWORD now) {
    auto kind = m_kinds.find(name);
    if (kind == m_kinds.end() && m_kinds.size() >= kMaxKinds) {
        // A kind back at its whole burst with no count owed is as good as new.
        for (auto it = m_kinds.begin(); it != m_kinds.end();) {
            const bool quiet = !it->second.folded && it->second.credit + DWORD(now - it->second.seen) >= kFullCredit;
            it = quiet ? m_kinds.erase(it) : std::next(it);
        }
        if (m_kinds.size() >= kMaxKinds) name = kOtherKinds;
        kind = m_kinds.find(name);
    }
    if (kind == m_kinds.end()) kind = m_kinds.emplace(name, Kind{kFullCredit, now}).first;
    // Only the difference of two ticks means anything; it also fills the
    // bucket after a long quiet.
    Kind& k = kind->second;
    k.credit = std::min<uint64_t>(kFullCredit, k.credit + DWORD(now - k.seen));
    k.seen = now;
    return k;
}

LogFlood::Decision LogFlood::Take(const std::u16string& text, DWORD now) {
    Decision decision;
    const bool banner = IsBanner(text);
    // Stays valid through the loop below, which neither inserts nor erases kinds.
    const Kind* own = nullptr;
    if (!banner && !StartsWith(text, kOwnTag)) {
        Kind& kind = KindNamed(LogLineKind(text), now);
        own = &kind;
        if (kind.credit >= kRefillMs) {
            kind.credit -= kRefillMs;
        } else {
            if (kind.folded++ == 0) kind.firstFolded = now;
            decision.write = false;
        }
    }
    for (auto& [name, kind] : m_kinds) {
        if (!kind.folded) continue;
        // Unsigned subtraction keeps the wait right when the tick count wraps past zero.
        const bool due = banner || (&kind == own && decision.write) || DWORD(now - kind.firstFolded) >= kCountDueMs;
        if (!due) continue;
        decision.counts.push_back(FoldedLine(name, kind.folded));
        kind.folded = 0;
    }
    return decision;
}

}  // namespace nilo
