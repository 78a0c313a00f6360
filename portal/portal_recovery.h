// A portal that cannot be reached: the seat shows its own offline page and
// opens the portal again by itself, at growing intervals, until it answers.
// These are the values and texts of that; the main dialog runs it with its
// timer TIMER_RETRY_PORTAL.
#pragma once
#include <cstdint>
#include <string>

namespace nilo {

// How long after a failed load of the portal it is opened again, when tries
// retries have been opened since it first failed: 5 s, 10, 20, 40, 60, then
// every 60 s.
unsigned PortalRetryDelay(int tries);
// How long a page other than the portal whose load failed stays replaced by
// the offline page before the portal is opened.
constexpr unsigned kBackToPortalDelay = 10000;

// The status code of a failed load as staff read it: "HTTP 500", or the
// browser's code in hexadecimal with what it means ("0x800C0004 cannot
// connect").
std::u16string NavigateErrorText(int32_t status);

// The log lines: the portal failed for the first time since it last loaded;
// it loaded again after tries retries; another page failed.
std::u16string PortalUnreachableLogText(int32_t status, const std::u16string& url);
std::u16string PortalLoadedAgainLogText(int tries, const std::u16string& url);
std::u16string PageUnreachableLogText(int32_t status, const std::u16string& url);

// The page shown in place of a page that failed to load.
std::u16string OfflinePageHtml();

}  // namespace nilo
