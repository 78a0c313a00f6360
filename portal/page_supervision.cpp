#include "portal/page_supervision.h"

#include "platform/control_contract.h"
#include "portal/navigation_policy.h"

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

std::u16string PageSupervision::Gone(int32_t reason, const std::u16string& url) {
    const char16_t* why = u"crashed";
    if (reason == webbrowser::PAGE_PROCESS_OVER_MEMORY_LIMIT) why = u"memory limit";
    else if (reason == webbrowser::PAGE_PROCESS_ENDED) why = m_bEnding ? u"not responding" : u"ended";
    else if (reason == webbrowser::PAGE_PROCESS_HELD_NAVIGATION) why = u"not responding";
    m_bHung = m_bEnding = false;
    return u"[OnPageProcessGone] " + std::u16string(why) + u" " + AddressForLog(url);
}

bool PageSupervision::IsReplacement(const std::u16string& url) {
    if (m_strReplacement.empty() || url != m_strReplacement) return false;
    m_strReplacement.clear();
    return true;
}

}  // namespace nilo
