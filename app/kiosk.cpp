// The kiosk's start-up, its timers, and the portal opened at the seat's
// address with the identity its source gives.
#include "app/kiosk.h"

#include "common/event_log.h"

namespace nilo {

namespace {
constexpr UINT kMetricsPeriod = 60000;
}  // namespace

Kiosk::Kiosk(PortalBrowser& browser, FilmPlayer& player, KioskWindow& window, SeatClock& clock)
    : m_browser(browser), m_player(player), m_window(window), m_clock(clock) {}

void Kiosk::Configure(const std::u16string& folder) {
    m_config = ReadConfiguration(folder);
    // Switched before the identity is read, so that what its reading logs is kept.
    m_window.SwitchLog(m_config.enableLog);
    // The identity is read afresh from the source the configuration names,
    // and again at every tick.
    m_identity.Start(m_config.certifyType, m_config.certifyFilePath, m_config.serverUrl);
    if (m_identity.HasSource()) m_window.ArmTimer(TIMER_RECERTIFY, RecertifyPeriod(m_config.certifyInterval));
    m_visitorSession = VisitorSession(m_config.resetIdleMinutes);
    // Every portal address is built on server_url: its host is the portal's.
    m_sites = SiteList(m_config.allowedSites, m_config.blockedSites);
    m_sites.AlwaysAllow(m_config.serverUrl);
    m_metrics.Start(m_config.metricsFile, m_config.serverUrl);
}

void Kiosk::Open() {
    NavigatePortal();
    BeginVisitorSession();
    if (m_metrics.Writes()) {
        m_metrics.Write();
        m_window.ArmTimer(TIMER_WRITE_METRICS, kMetricsPeriod);
    }
}

void Kiosk::OnTimer(UINT_PTR id) {
    if (id == TIMER_OPEN_PLAYER) OpenPlayer();
    else if (id == TIMER_RECERTIFY) Recertify();
    else if (id == TIMER_RETRY_PORTAL) RetryPortal();
    else if (id == TIMER_VISITOR_IDLE) CheckVisitorIdle();
    else if (id == TIMER_PAGE_HUNG) EndHungPage();
    else if (id == TIMER_WRITE_METRICS) m_metrics.Write();
    else if (id == TIMER_RESTART_WHEN_FREE) RestartIfFree();
}

// TIMER_RECERTIFY: a changed identity closes the player and opens the portal
// again with the new identity; another visitor's is the end of a session.
void Kiosk::Recertify() {
    const IdentitySource::Recertified look = m_identity.Recertify();
    switch (look.change) {
    case IdentitySource::Change::NewVisitor:
        EndVisitorSession(NewIdentityReason(), *look.address);
        break;
    case IdentitySource::Change::Again:
        HidePlayer();
        NavigatePortal(*look.address);
        break;
    case IdentitySource::Change::None:
        break;
    }
}

void Kiosk::NavigatePortal() {
    // Without a browser nothing can be opened, so the log must not name an
    // address as opened.
    if (!m_browser.Present()) return;
    NavigatePortal(m_identity.Address());
}

void Kiosk::NavigatePortal(const SeatAddress& address) {
    if (!m_browser.Present()) return;
    WriteLog(address.portal);
    OpenPortal(address);
}

void Kiosk::OpenPortal(const SeatAddress& address) {
    // Staff see the adapter the seat last named to the portal.
    m_metrics.SeatAddress(address.mac, address.ip);
    if (!m_browser.Present()) return;
    // Before the call: the browser may report the load's end from inside it.
    m_portalRecovery.Opening(address.portal);
    m_browser.Open(address.portal);
}

// TIMER_RETRY_PORTAL: opens the portal again, with the seat's identity read
// afresh. A portal load still under way is left to end by itself; its
// failure arms the timer again.
void Kiosk::RetryPortal() {
    m_window.StopTimer(TIMER_RETRY_PORTAL);
    if (m_pageSupervision.Waiting()) ReplaceLostPage();
    else if (m_portalRecovery.Loading()) return;
    else if (m_portalRecovery.Down()) OpenPortal(m_identity.Address());
    else NavigatePortal();  // back from another page, an opening like any other
}

}  // namespace nilo
