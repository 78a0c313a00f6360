// The page runs in a process the seat does not trust. When that process ends
// (a crash, the memory ceiling) or stops answering for kHungPageGrace, the
// kiosk opens the portal afresh in a new one. This is the supervision's
// state; the main dialog carries it out with its timer TIMER_PAGE_HUNG.
#pragma once
#include <cstdint>
#include <string>

namespace nilo {

// How long a page may go without answering before its process is ended.
constexpr unsigned kHungPageGrace = 10000;

class PageSupervision {
public:
    // The page stopped answering. True when the grace starts now (the
    // dialog arms its timer); false while one runs already.
    bool Unresponsive();
    // It answers again: the grace is off.
    void Responsive() { m_bHung = false; }
    // The grace ran out. True when the page still does not answer and its
    // process is to be ended.
    bool GraceOver();
    // The page's process ended with reason (PAGE_PROCESS_* of the browser
    // control) while it showed url: the log line.
    std::u16string Gone(int32_t reason, const std::u16string& url);

    // The portal opens at url in place of the lost page. Its navigation
    // leaves a film that plays alone, though the address is the servlet's:
    // the viewer did not leave the film, the page's process did.
    void Replacing(const std::u16string& url) { m_strReplacement = url; }
    // Whether a navigation to url is that opening; asked once.
    bool IsReplacement(const std::u16string& url);

private:
    bool m_bHung = false;    // not answering
    bool m_bEnding = false;  // the kiosk ended its process for that
    std::u16string m_strReplacement;
};

}  // namespace nilo
