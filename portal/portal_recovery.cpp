/*
 * Keeps track of whether the portal is down, and sets the wait before each retry. Opening marks a
 * load as the portal's, and then Failed or Loaded ends it. The first failure starts an outage that
 * lasts until a portal load finishes, and the tries counted meanwhile pick the delay. The texts
 * for the log are built here too, with addresses shortened by AddressForLog.
 */
#include "portal/portal_recovery.h"

#include "common/wide_text.h"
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
    // The index is held within the table: below 0 gives 5000 ms, and 4 or more gives 60000.
    return kRetryDelays[tries < 0 ? 0 : tries > last ? last : tries];
}

std::u16string NavigateErrorText(int32_t status) {
    // Positive codes are HTTP statuses. The browser's own codes have the top bit set, so they are
    // negative as int32_t and go on to the hexadecimal form.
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

void PortalRecovery::Opening(const std::u16string& url) {
    m_strPortalUrl = url;
    m_bLoading = true;
    // Counts retries only, since m_bDown is still false at a first opening. After the first
    // failure the wait is 5000 ms; the retry makes the count 1, so its failure waits 10000.
    if (m_bDown) ++m_nTries;
}

PortalRecovery::Retry PortalRecovery::Failed(const std::u16string& url, int32_t status) {
    // While the portal's load is under way, a failure counts as the portal's even if it names
    // another address. Once that load has ended, the address decides.
    const bool portal = m_bLoading || url == m_strPortalUrl;
    m_bLoading = false;
    Retry retry;
    if (!portal) {
        retry.logLine = PageUnreachableLogText(status, url);
        retry.delay = kBackToPortalDelay;
        return retry;
    }
    // Only the failure that starts the outage is logged and zeroes the count; later ones leave
    // logLine empty and keep the count, so the waits grow.
    if (!m_bDown) {
        m_bDown = true;
        m_nTries = 0;
        retry.logLine = PortalUnreachableLogText(status, url);
    }
    retry.delay = PortalRetryDelay(m_nTries);
    return retry;
}

std::optional<std::u16string> PortalRecovery::Loaded() {
    // Failed has already switched m_bLoading off, so a page that finishes after it, before the
    // next Opening, does not end the outage.
    if (!m_bLoading) return std::nullopt;
    m_bLoading = false;
    std::u16string logLine;
    if (m_bDown) {
        // The text needs the count of tries, so it is built before the reset.
        logLine = PortalLoadedAgainLogText(m_nTries, m_strPortalUrl);
        m_bDown = false;
        m_nTries = 0;
    }
    return logLine;
}

}  // namespace nilo
