// Repeated log lines folded into a count, so that no flood of one kind of
// line (a page that has thousands of addresses refused a minute) can push
// the rest of the log, START and all, out of VOD.log and VOD.old.log.
#pragma once
#include "platform/wintypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nilo {

// What makes log lines alike. For "[Tag] word ..." the tag and the word
// after it ("[OnBeforeNavigate2] REFUSED"); for an address its scheme in
// lower case ("mms", "http"); for any other text its first word.
std::u16string LogLineKind(const std::u16string& text);

// Each kind may write a burst of lines, then one more per refill period (a
// token bucket per kind). The lines past that are not written but counted,
// and the count goes into the log as a line of its own: before the kind's
// next written line, or with any line once the first of them has waited a
// minute. The START and END lines (and the log's own "[Log]" lines) are
// never folded, and take every count owed with them.
class LogFlood {
public:
    static constexpr uint64_t kBurst = 20;
    static constexpr DWORD kRefillMs = 10000;
    static constexpr DWORD kCountDueMs = 60000;
    // Kinds are few in practice; past this many, the kinds that have gone
    // quiet are forgotten, and while none has, new kinds share one budget.
    static constexpr size_t kMaxKinds = 64;

    struct Decision {
        bool write = true;                    // false: the line is folded into its kind's count
        std::vector<std::u16string> counts;   // "[Log] FOLDED ..." lines, written before it
    };
    // The line's text at now, a GetTickCount reading.
    Decision Take(const std::u16string& text, DWORD now);
    // Every kind back to its whole burst, and no count owed.
    void Clear() { m_kinds.clear(); }

private:
    struct Kind {
        uint64_t credit;  // milliseconds of refill banked; a written line costs kRefillMs
        DWORD seen;       // the tick the credit was brought up to
        uint64_t folded = 0;
        DWORD firstFolded = 0;
    };
    Kind& KindNamed(std::u16string name, DWORD now);

    std::map<std::u16string, Kind> m_kinds;
};

}  // namespace nilo
