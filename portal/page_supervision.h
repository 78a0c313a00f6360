// The page runs in a process the seat does not trust. When that process ends
// (a crash, the memory ceiling) or stops answering for kHungPageGrace, the
// kiosk opens the portal afresh in a new one; a portal whose page is lost
// again and again (one that passes the memory ceiling at every load) is
// opened after growing waits, as a portal that cannot be reached is. This is
// the supervision's state; the kiosk carries it out with its timers
// TIMER_PAGE_HUNG and TIMER_RETRY_PORTAL.
#pragma once
#include "platform/wintypes.h"

#include <cstdint>
#include <string>

namespace nilo {

// How long a page may go without answering before its process is ended.
constexpr unsigned kHungPageGrace = 10000;
// A page lost within this of its opening was lost again: the next opening
// waits.
constexpr DWORD kShortLivedPageMs = 60000;

class PageSupervision {
public:
    // The page stopped answering. True when the grace starts now (the
    // kiosk arms TIMER_PAGE_HUNG); false while one runs already.
    bool Unresponsive();
    // It answers again: the grace is off.
    void Responsive() { m_bHung = false; }
    // The grace ran out. True when the page still does not answer and its
    // process is to be ended.
    bool GraceOver();
    // The page's process ended with reason (PAGE_PROCESS_* of the browser
    // control) at now while it showed url: the lines to log, and how long
    // to wait before the portal opens in its place (0: at once).
    struct Loss {
        std::u16string logLine;
        std::u16string backOffLine;  // empty unless the opening waits
        unsigned delay = 0;
    };
    Loss Gone(int32_t reason, const std::u16string& url, DWORD now);
    // An opening in place of a lost page waits (TIMER_RETRY_PORTAL).
    bool Waiting() const { return m_bWaiting; }

    // The portal opens at url at now in place of the lost page. Its
    // navigation leaves a film that plays alone, though the address is the
    // servlet's: the viewer did not leave the film, the page's process did.
    void Replacing(const std::u16string& url, DWORD now);
    // Whether a navigation to url is that opening; asked once.
    bool IsReplacement(const std::u16string& url);
    // A new visitor's page: nothing waits, nothing is counted.
    void Forget() { *this = PageSupervision(); }

private:
    bool m_bHung = false;    // not answering
    bool m_bEnding = false;  // the kiosk ended its process for that
    std::u16string m_strReplacement;
    bool m_bReplaced = false;  // the page shown was opened in place of a lost one
    DWORD m_replacedAt = 0;    // when
    int m_nLostAgain = 0;      // pages lost one after another, each soon after its opening
    bool m_bWaiting = false;
};

}  // namespace nilo
