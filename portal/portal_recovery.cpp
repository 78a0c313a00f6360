#include "portal/portal_recovery.h"

#include "app/MORAVEL_PLAYERDlg.h"
#include "app/event_log.h"
#include "app/wide_text.h"
#include "platform/control_contract.h"
#include "platform/resources.h"
#include "portal/navigation_policy.h"
#include "res/resource.h"

#include <cstdio>

namespace nilo {

namespace {
constexpr unsigned kRetryDelays[] = {5000, 10000, 20000, 40000, 60000};

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// What a code of the browser means, or null for one it does not name.
const char* MeaningOf(int32_t status) {
    switch (status) {
    case webbrowser::INET_E_CANNOT_CONNECT: return "cannot connect";
    case webbrowser::INET_E_RESOURCE_NOT_FOUND: return "name not resolved";
    case webbrowser::INET_E_DOWNLOAD_FAILURE: return "connection failed";
    case webbrowser::INET_E_CONNECTION_TIMEOUT: return "time-out";
    case webbrowser::INET_E_INVALID_CERTIFICATE: return "TLS failed";
    default: return nullptr;
    }
}
}  // namespace

unsigned PortalRetryDelay(int tries) {
    const int last = int(sizeof kRetryDelays / sizeof kRetryDelays[0]) - 1;
    return kRetryDelays[tries < 0 ? 0 : tries > last ? last : tries];
}

std::u16string NavigateErrorText(int32_t status) {
    if (status > 0) return u"HTTP " + DecimalText(status);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", unsigned(uint32_t(status)));
    const char* meaning = MeaningOf(status);
    return Ascii(hex) + (meaning ? u" " + Ascii(meaning) : std::u16string());
}

std::u16string PortalUnreachableLogText(int32_t status, const std::u16string& url) {
    return u"[OnNavigateError] PORTAL UNREACHABLE (" + NavigateErrorText(status) + u") " + AddressForLog(url);
}

std::u16string PortalLoadedAgainLogText(int tries, const std::u16string& url) {
    return u"[OnDocumentComplete] PORTAL LOADED AGAIN after " + DecimalText(tries) + (tries == 1 ? u" try " : u" tries ") +
           AddressForLog(url);
}

std::u16string PageUnreachableLogText(int32_t status, const std::u16string& url) {
    return u"[OnNavigateError] PAGE UNREACHABLE (" + NavigateErrorText(status) + u") " + AddressForLog(url);
}

std::u16string OfflinePageHtml() { return LoadHtmlResource(IDR_OFFLINE_PAGE); }

// NavigateError of the browser control. The offline page takes the place of
// the browser's own error page at once; then the portal is opened again by
// TIMER_RETRY_PORTAL. Only the first failure of an outage is logged.
void CMORAVEL_PLAYERDlg::OnNavigateError(IDispatch* pDisp, Variant* URL, Variant*, Variant* StatusCode,
                                         VARIANT_BOOL* Cancel) {
    // A frame that fails leaves the page around it as it is.
    if (TargetOf(pDisp) != NavigationTarget::TopLevel) return;
    const std::u16string url = (URL && URL->vt == VT_BSTR) ? URL->bstrVal : std::u16string();
    const int32_t status = (StatusCode && StatusCode->vt == VT_I4) ? StatusCode->lVal : 0;

    *Cancel = VARIANT_TRUE;
    m_web.LoadAlternateHtml(OfflinePageHtml(), url);

    const bool portal = m_bPortalLoading || url == m_strPortalUrl;
    m_bPortalLoading = FALSE;
    if (portal) {
        if (!m_bPortalDown) {
            m_bPortalDown = TRUE;
            m_nPortalTries = 0;
            WriteLog(PortalUnreachableLogText(status, url));
        }
        SetTimer(TIMER_RETRY_PORTAL, PortalRetryDelay(m_nPortalTries), nullptr);
    } else {
        WriteLog(PageUnreachableLogText(status, url));
        SetTimer(TIMER_RETRY_PORTAL, kBackToPortalDelay, nullptr);
    }
}

// DocumentComplete of the browser control: the first page to finish after
// the kiosk opened the portal is the portal's.
void CMORAVEL_PLAYERDlg::OnDocumentComplete(IDispatch* pDisp, Variant*) {
    if (TargetOf(pDisp) != NavigationTarget::TopLevel || !m_bPortalLoading) return;
    m_bPortalLoading = FALSE;
    KillTimer(TIMER_RETRY_PORTAL);
    if (m_bPortalDown) {
        WriteLog(PortalLoadedAgainLogText(m_nPortalTries, m_strPortalUrl));
        m_bPortalDown = FALSE;
        m_nPortalTries = 0;
    }
}

// TIMER_RETRY_PORTAL: opens the portal again, with the seat's identity read
// afresh. A portal load still under way is left to end by itself; its
// failure arms the timer again.
void CMORAVEL_PLAYERDlg::RetryPortal() {
    KillTimer(TIMER_RETRY_PORTAL);
    if (m_bPortalLoading) return;
    if (m_bPortalDown) OpenPortal(PortalAddress());
    else NavigatePortal();  // back from another page, an opening like any other
}

}  // namespace nilo
