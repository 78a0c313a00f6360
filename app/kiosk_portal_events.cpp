// The browser's events as the kiosk meets them: video links caught,
// addresses refused, the portal's failed and finished loads, and a page
// whose process is lost or stops answering.
#include "app/kiosk.h"

#include "common/event_log.h"
#include "portal/navigation_policy.h"

namespace nilo {

namespace {
constexpr UINT kOpenPlayerDelay = 200;
}  // namespace

bool Kiosk::OnBrowserEvent(BrowserEvent& event) {
    const NavigationTarget target = event.frame ? NavigationTarget::Frame : NavigationTarget::TopLevel;
    switch (event.dispid) {
    case webbrowser::DISPID_BEFORENAVIGATE2:
        if (OnNavigation(event.url, target)) event.cancel = true;
        return true;
    case webbrowser::DISPID_NAVIGATEERROR:
        if (OnLoadFailed(event.url, target, event.code)) event.cancel = true;
        return true;
    case webbrowser::DISPID_DOCUMENTCOMPLETE:
        OnLoaded(target);
        return true;
    case webbrowser::DISPID_PAGEPROCESSGONE:
        OnPageProcessGone(event.url, event.code);
        return true;
    case webbrowser::DISPID_PAGERESPONSIVE:
        OnPageResponsive(event.responsive);
        return true;
    default:
        return false;
    }
}

bool Kiosk::OnNavigation(const std::u16string& url, NavigationTarget target) {
    bool cancel = false;
    switch (DecideNavigation(url, target, m_sites)) {
    case NavigationAction::PlayVideo: {
        cancel = true;
        // The link is the page's text: cut, so that no page can flood the log.
        WriteLog(AddressForLog(url));
        // The link whole, for the player's timer; its content id stays until
        // the next link that names one.
        const std::u16string contentId = m_link.contentId;
        m_link = ParseVideoLink(url);
        if (!m_link.namesContent) m_link.contentId = contentId;
        // Fetched while the timer runs: its wait is not the viewer's too.
        m_player.FetchAhead(m_link.url);
        // The player opens from the timer, not from inside the browser's event.
        m_window.ArmTimer(TIMER_OPEN_PLAYER, kOpenPlayerDelay);
        break;
    }
    case NavigationAction::Refuse:
        // The current page stays.
        cancel = true;
        WriteLog(RefusedNavigationLogText(url), LogPriority::Warning);
        m_metrics.NavigationRefused();
        break;
    case NavigationAction::OpenServlet:
        if (m_pageSupervision.IsReplacement(url)) break;
        HidePlayer();
        break;
    case NavigationAction::Proceed:
        break;
    }
    // The portal address itself cancelled (it holds a video link or a refused
    // scheme): no load of it will end, so none is waited for.
    if (cancel && url == m_portalRecovery.PortalUrl() && target == NavigationTarget::TopLevel)
        m_portalRecovery.Cancelled();
    return cancel;
}

// The offline page takes the place of the browser's own error page at once;
// then the portal is opened again by TIMER_RETRY_PORTAL. Only the first
// failure of an outage is logged. A frame that fails leaves the page around
// it as it is.
bool Kiosk::OnLoadFailed(const std::u16string& url, NavigationTarget target, int32_t status) {
    if (target != NavigationTarget::TopLevel) return false;
    m_browser.ShowOffline(url);
    const PortalRecovery::Retry retry = m_portalRecovery.Failed(url, status);
    if (!retry.logLine.empty()) WriteLog(retry.logLine, LogPriority::Error);
    if (m_portalRecovery.Down()) m_metrics.PortalFailed();
    m_window.ArmTimer(TIMER_RETRY_PORTAL, retry.delay);
    return true;
}

// The first page to finish after the kiosk opened the portal is the portal's.
void Kiosk::OnLoaded(NavigationTarget target) {
    if (target != NavigationTarget::TopLevel) return;
    const std::optional<std::u16string> logLine = m_portalRecovery.Loaded();
    if (!logLine) return;
    m_window.StopTimer(TIMER_RETRY_PORTAL);
    if (!logLine->empty()) WriteLog(*logLine);
    m_metrics.PortalLoaded();
}

// The page's process ended: one line, and the portal opens afresh as a retry
// opens it, at once or, when pages are lost one after another, after a wait
// behind the offline page. A player that shows plays on; its page is told as
// usual.
void Kiosk::OnPageProcessGone(const std::u16string& url, int32_t why) {
    m_window.StopTimer(TIMER_PAGE_HUNG);
    const PageSupervision::Loss loss = m_pageSupervision.Gone(why, url, m_clock.Now());
    WriteLog(loss.logLine, LogPriority::Error);
    m_metrics.PageProcessRestarted();
    // No load of the page that was shown will end now.
    m_portalRecovery.Cancelled();
    m_window.StopTimer(TIMER_RETRY_PORTAL);
    if (loss.delay == 0) {
        ReplaceLostPage();
        return;
    }
    WriteLog(loss.backOffLine, LogPriority::Warning);
    m_browser.ShowOffline(url);
    m_window.ArmTimer(TIMER_RETRY_PORTAL, loss.delay);
}

void Kiosk::ReplaceLostPage() {
    const SeatAddress address = m_identity.Address();
    m_pageSupervision.Replacing(address.portal, m_clock.Now());
    OpenPortal(address);
}

// The page stopped answering: it has kHungPageGrace to answer again.
void Kiosk::OnPageResponsive(bool responsive) {
    if (responsive) {
        m_pageSupervision.Responsive();
        m_window.StopTimer(TIMER_PAGE_HUNG);
    } else if (m_pageSupervision.Unresponsive()) {
        m_window.ArmTimer(TIMER_PAGE_HUNG, kHungPageGrace);
    }
}

// TIMER_PAGE_HUNG: a page that still does not answer has its process ended;
// PageProcessGone then opens the portal in a new one.
void Kiosk::EndHungPage() {
    m_window.StopTimer(TIMER_PAGE_HUNG);
    if (m_pageSupervision.GraceOver()) m_browser.EndPageProcess();
}

}  // namespace nilo
