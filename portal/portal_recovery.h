// A portal that cannot be reached: the seat shows its own offline page and
// opens the portal again by itself, at growing intervals, until it answers.
// These are the values and texts of that, and the recovery's state, which
// the kiosk holds and runs with its timer TIMER_RETRY_PORTAL.
#pragma once
#include <cstdint>
#include <optional>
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

// Which top-level load is the portal's, whether the portal is down, and how
// many retries have been opened since it went down.
class PortalRecovery {
public:
    // The kiosk opens the portal at url: its first opening or a retry.
    void Opening(const std::u16string& url);
    // The opening was cancelled before it loaded anything: no load of it
    // will end.
    void Cancelled() { m_bLoading = false; }

    const std::u16string& PortalUrl() const { return m_strPortalUrl; }
    bool Loading() const { return m_bLoading; }
    bool Down() const { return m_bDown; }

    // A top-level load of url failed with status. Says what to log (nothing
    // while an outage goes on) and after how long to open the portal again.
    struct Retry {
        std::u16string logLine;
        unsigned delay = 0;
    };
    Retry Failed(const std::u16string& url, int32_t status);

    // A top-level load finished. When it was the portal's: the line to log,
    // empty unless the portal was down; nothing when it was another page's.
    std::optional<std::u16string> Loaded();

private:
    std::u16string m_strPortalUrl;  // the last portal address the kiosk opened
    bool m_bLoading = false;        // a load the kiosk started for it is under way
    bool m_bDown = false;           // its load failed, and it has not loaded since
    int m_nTries = 0;               // portal loads opened since it failed
};

}  // namespace nilo
