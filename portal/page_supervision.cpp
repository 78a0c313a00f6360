/*
 * Follows a page process from its first silence to its replacement, and counts quick losses in a
 * row. Unresponsive starts the grace, GraceOver marks the process as being ended, and Gone reads
 * that mark to word the loss. Replacing comes after Gone, because it stamps the time by which the
 * next Gone tells a short-lived page.
 */
#include "portal/page_supervision.h"

#include "common/wide_text.h"
#include "platform/control_contract.h"
#include "portal/navigation_policy.h"
#include "portal/portal_recovery.h"

namespace nilo {

bool PageSupervision::Unresponsive() {
    if (m_bHung) return false;
    m_bHung = true;
    return true;
}

bool PageSupervision::GraceOver() {
    if (!m_bHung) return false;
    m_bEnding = true;
    return true;
}

PageSupervision::Loss PageSupervision::Gone(int32_t reason, const std::u16string& url, DWORD now) {
    const char16_t* why = u"crashed";
    if (reason == webbrowser::PAGE_PROCESS_OVER_MEMORY_LIMIT) why = u"memory limit";
    else if (reason == webbrowser::PAGE_PROCESS_ENDED) why = m_bEnding ? u"not responding" : u"ended";
    else if (reason == webbrowser::PAGE_PROCESS_HELD_NAVIGATION) why = u"not responding";
    // Cleared only after the reason is chosen, which depends on m_bEnding.
    m_bHung = m_bEnding = false;

    Loss loss;
    loss.logLine = u"[OnPageProcessGone] " + std::u16string(why) + u" " + AddressForLog(url);
    // The unsigned difference stays right when the tick count wraps. A page that lasted 60000 ms
    // or more sets the count back to 0.
    const bool lostAgain = m_bReplaced && now - m_replacedAt < kShortLivedPageMs;
    m_nLostAgain = lostAgain ? m_nLostAgain + 1 : 0;
    m_bReplaced = false;
    if (m_nLostAgain > 0) {
        // The first quick loss makes the count 1 and so takes entry 0, 5000 ms; the next waits
        // 10000.
        loss.delay = PortalRetryDelay(m_nLostAgain - 1);
        loss.backOffLine = u"[OnPageProcessGone] lost again within " + DecimalText(int(kShortLivedPageMs / 1000)) +
                           u" s: the portal opens in " + DecimalText(int(loss.delay / 1000)) + u" s";
        m_bWaiting = true;
    }
    return loss;
}

void PageSupervision::Replacing(const std::u16string& url, DWORD now) {
    m_strReplacement = url;
    m_bReplaced = true;
    m_replacedAt = now;
    m_bWaiting = false;
}

bool PageSupervision::IsReplacement(const std::u16string& url) {
    if (m_strReplacement.empty() || url != m_strReplacement) return false;
    // Cleared so that a later navigation to the same address counts as an ordinary one.
    m_strReplacement.clear();
    return true;
}

}  // namespace nilo
