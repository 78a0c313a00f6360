// The browser control's events: video links caught, addresses refused, the
// portal's failed and finished loads, and the page told what was watched.
#include "app/MORAVEL_PLAYERDlg.h"
#include "common/event_log.h"
#include "platform/clock.h"
#include "portal/navigation.h"
#include "portal/web_page.h"

namespace nilo {

namespace {
constexpr UINT kOpenPlayerDelay = 200;
}  // namespace

// The control names the top-level page by its own dispatch; any other
// object is a frame's.
NavigationTarget CMORAVEL_PLAYERDlg::TargetOf(IDispatch* pDisp) {
    const bool topLevel = !pDisp || pDisp == m_web.GetControlDispatch().get();
    return topLevel ? NavigationTarget::TopLevel : NavigationTarget::Frame;
}

void CMORAVEL_PLAYERDlg::OnBeforeNavigate2(IDispatch* pDisp, Variant* URL, Variant*, Variant*, Variant*, Variant*,
                                           VARIANT_BOOL* Cancel) {
    const std::u16string url = TextOf(URL);
    const NavigationTarget target = TargetOf(pDisp);
    switch (DecideNavigation(url, target)) {
    case NavigationAction::PlayVideo: {
        *Cancel = VARIANT_TRUE;
        // The link is the page's text: cut, so that no page can flood the log.
        WriteLog(AddressForLog(url));
        // The link whole, for the player's timer; its content id stays until
        // the next link that names one.
        const std::u16string contentId = m_link.contentId;
        m_link = ParseVideoLink(url);
        if (!m_link.namesContent) m_link.contentId = contentId;
        // Fetched while the timer runs: its wait is not the viewer's too.
        FetchVideoAhead(m_link.url);
        // The player opens from the timer, not from inside the browser's event.
        SetTimer(TIMER_OPEN_PLAYER, kOpenPlayerDelay, nullptr);
        break;
    }
    case NavigationAction::Refuse:
        // The current page stays.
        *Cancel = VARIANT_TRUE;
        WriteLog(RefusedNavigationLogText(url), LogPriority::Warning);
        m_monitor.NavigationRefused();
        break;
    case NavigationAction::OpenServlet:
        if (m_pageSupervision.IsReplacement(url)) break;
        if (m_pPlayerDlg) HidePlayer();
        break;
    case NavigationAction::Proceed:
        break;
    }
    // The portal address itself cancelled (it holds a video link or a refused
    // scheme): no load of it will end, so none is waited for.
    if (url == m_portalRecovery.PortalUrl() && target == NavigationTarget::TopLevel && *Cancel != VARIANT_FALSE)
        m_portalRecovery.Cancelled();
}

// NavigateError of the browser control. The offline page takes the place of
// the browser's own error page at once; then the portal is opened again by
// TIMER_RETRY_PORTAL. Only the first failure of an outage is logged.
void CMORAVEL_PLAYERDlg::OnNavigateError(IDispatch* pDisp, Variant* URL, Variant*, Variant* StatusCode,
                                         VARIANT_BOOL* Cancel) {
    // A frame that fails leaves the page around it as it is.
    if (TargetOf(pDisp) != NavigationTarget::TopLevel) return;
    const std::u16string url = TextOf(URL);
    const int32_t status = NumberOf(StatusCode).value_or(0);

    *Cancel = VARIANT_TRUE;
    m_web.LoadAlternateHtml(OfflinePageHtml(), url);

    const PortalRecovery::Retry retry = m_portalRecovery.Failed(url, status);
    if (!retry.logLine.empty()) WriteLog(retry.logLine, LogPriority::Error);
    if (m_portalRecovery.Down()) m_monitor.PortalFailed();
    SetTimer(TIMER_RETRY_PORTAL, retry.delay, nullptr);
}

// DocumentComplete of the browser control: the first page to finish after
// the kiosk opened the portal is the portal's.
void CMORAVEL_PLAYERDlg::OnDocumentComplete(IDispatch* pDisp, Variant*) {
    if (TargetOf(pDisp) != NavigationTarget::TopLevel) return;
    const std::optional<std::u16string> logLine = m_portalRecovery.Loaded();
    if (!logLine) return;
    KillTimer(TIMER_RETRY_PORTAL);
    if (!logLine->empty()) WriteLog(*logLine);
    m_monitor.PortalLoaded();
}

// TIMER_RETRY_PORTAL: opens the portal again, with the seat's identity read
// afresh. A portal load still under way is left to end by itself; its
// failure arms the timer again.
void CMORAVEL_PLAYERDlg::RetryPortal() {
    KillTimer(TIMER_RETRY_PORTAL);
    if (m_pageSupervision.Waiting()) ReplaceLostPage();
    else if (m_portalRecovery.Loading()) return;
    else if (m_portalRecovery.Down()) OpenPortal(m_identity.Address());
    else NavigatePortal();  // back from another page, an opening like any other
}

// The page's process ended: one line, and the portal opens afresh as a retry
// opens it, at once or, when pages are lost one after another, after a wait
// behind the offline page. A player that shows plays on; its page is told as
// usual.
void CMORAVEL_PLAYERDlg::OnPageProcessGone(const std::u16string& url, int32_t why) {
    KillTimer(TIMER_PAGE_HUNG);
    const PageSupervision::Loss loss = m_pageSupervision.Gone(why, url, GetTickCount());
    WriteLog(loss.logLine, LogPriority::Error);
    m_monitor.PageProcessRestarted();
    // No load of the page that was shown will end now.
    m_portalRecovery.Cancelled();
    KillTimer(TIMER_RETRY_PORTAL);
    if (loss.delay == 0) {
        ReplaceLostPage();
        return;
    }
    WriteLog(loss.backOffLine, LogPriority::Warning);
    m_web.LoadAlternateHtml(OfflinePageHtml(), url);
    SetTimer(TIMER_RETRY_PORTAL, loss.delay, nullptr);
}

void CMORAVEL_PLAYERDlg::ReplaceLostPage() {
    const SeatAddress address = m_identity.Address();
    m_pageSupervision.Replacing(address.portal, GetTickCount());
    OpenPortal(address);
}

// The page stopped answering: it has kHungPageGrace to answer again.
void CMORAVEL_PLAYERDlg::OnPageResponsive(bool responsive) {
    if (responsive) {
        m_pageSupervision.Responsive();
        KillTimer(TIMER_PAGE_HUNG);
    } else if (m_pageSupervision.Unresponsive()) {
        SetTimer(TIMER_PAGE_HUNG, kHungPageGrace, nullptr);
    }
}

// TIMER_PAGE_HUNG: a page that still does not answer has its process ended;
// PageProcessGone then opens the portal in a new one.
void CMORAVEL_PLAYERDlg::EndHungPage() {
    KillTimer(TIMER_PAGE_HUNG);
    if (m_pageSupervision.GraceOver()) m_web.EndPageProcess();
}

void CMORAVEL_PLAYERDlg::OnVideoFailed() { m_monitor.VideoFailed(); }

// A film's address that is not the web's, logged as a page's refusals are.
void CMORAVEL_PLAYERDlg::OnVideoAddressRefused(const std::u16string& address) {
    WriteLog(RefusedFilmLogText(address), LogPriority::Warning);
    m_monitor.NavigationRefused();
}

// Once a run: the seat's sound is staff's to mend, and every film would say so again.
void CMORAVEL_PLAYERDlg::OnNoSound(const std::u16string& why) {
    if (m_bToldNoSound) return;
    m_bToldNoSound = true;
    WriteLog(u"[Player] NO SOUND " + AddressForLog(why), LogPriority::Warning);
}

// Tells the portal page which content the viewer was watching.
void CMORAVEL_PLAYERDlg::NotifyViewContent() {
    m_visitorSession.PlayerClosed(GetTickCount());
    m_monitor.PlayerShown(false);
    CWebPage page;
    {
        std::shared_ptr<IDispatch> document = m_web.get_Document();
        page.AttachDocument(document.get());
    }
    page.InvokeScript(u"updateViewContent", m_strContentId, u"N", nullptr);
}

}  // namespace nilo
