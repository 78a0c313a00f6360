// The visitor at the seat and the film they watch: the player opened for a
// caught video link and put away, and the boundary between one visitor and
// the next (a new identity, or nobody touching the seat for
// reset_idle_minutes), where the seat forgets the visitor and opens the
// portal afresh.
#include "app/kiosk.h"

#include "common/event_log.h"
#include "portal/navigation_policy.h"

namespace nilo {

namespace {
constexpr UINT kRestartCheckMs = 5000;
}  // namespace

// TIMER_OPEN_PLAYER.
void Kiosk::OpenPlayer() {
    m_window.StopTimer(TIMER_OPEN_PLAYER);
    // Without a window there is nothing to show; the next link tries again.
    if (!m_player.Show(m_link)) return;
    m_visitorSession.FilmOpened(m_clock.Now(), m_clock.LastInput());
    // The film is looked at while it plays, so that its stop starts the count.
    if (m_visitorSession.IdleEnds()) m_window.ArmTimer(TIMER_VISITOR_IDLE, kFilmCheckMs);
    m_metrics.VideoOpened();
}

void Kiosk::HidePlayer() {
    if (!m_player.HasWindow()) return;
    m_player.Hide();
    m_visitorSession.PlayerClosed(m_clock.Now());
    m_metrics.PlayerShown(false);
}

// The player closed by the viewer: the page is told which content was watched.
void Kiosk::OnPlayerClosed() {
    m_visitorSession.PlayerClosed(m_clock.Now());
    m_metrics.PlayerShown(false);
    m_browser.TellWatched(m_link.contentId);
}

// The film cannot be played; when the player says why, staff read it too.
void Kiosk::OnVideoFailed(const std::u16string& why) {
    m_metrics.VideoFailed();
    if (!why.empty())
        WriteLog(u"[Player] CANNOT PLAY " + AddressForLog(m_link.url) + u": " + AddressForLog(why), LogPriority::Warning);
}

// A film's address that is not the web's, logged as a page's refusals are.
void Kiosk::OnVideoAddressRefused(const std::u16string& address) {
    WriteLog(RefusedFilmLogText(address), LogPriority::Warning);
    m_metrics.NavigationRefused();
}

// Once a run: the seat's sound is staff's to mend, and every film would say so again.
void Kiosk::OnNoSound(const std::u16string& why) {
    if (m_bToldNoSound) return;
    m_bToldNoSound = true;
    WriteLog(u"[Player] NO SOUND " + AddressForLog(why), LogPriority::Warning);
}

void Kiosk::BeginVisitorSession() {
    m_visitorSession.Began(m_clock.Now(), m_clock.LastInput());
    if (m_visitorSession.IdleEnds()) m_window.ArmTimer(TIMER_VISITOR_IDLE, m_visitorSession.IdlePeriod());
}

// TIMER_VISITOR_IDLE.
void Kiosk::CheckVisitorIdle() {
    m_window.StopTimer(TIMER_VISITOR_IDLE);
    const VisitorSession::Check check =
        m_visitorSession.Idle(m_clock.Now(), m_clock.LastInput(), m_player.Playing(), m_player.FilmSeconds());
    if (check.ends) EndVisitorSession(check.reason, m_identity.Address());
    else if (check.delay) m_window.ArmTimer(TIMER_VISITOR_IDLE, check.delay);
}

// Nothing of the visitor may reach the next one, and nothing the page does
// may hold the seat: the kiosk's own dialogs close, the player is put away,
// the browser forgets the session (its script dialogs with it) before the
// portal opens, at the address of the identity the seat holds now.
void Kiosk::EndVisitorSession(const std::u16string& reason, const SeatAddress& address) {
    WriteLog(ResetLogText(reason));
    m_metrics.VisitorReset();
    m_window.CloseDialogs();
    if (m_player.HasWindow()) {
        HidePlayer();
        m_player.RestoreDefaults();
    }
    m_browser.ForgetVisitor();
    // The page that might have hung or be waiting for its replacement is gone
    // with the rest.
    m_window.StopTimer(TIMER_PAGE_HUNG);
    m_window.StopTimer(TIMER_RETRY_PORTAL);
    m_pageSupervision.Forget();
    // The boundary a waiting restart waits for: the kiosk starts again in
    // place of opening the portal for the next visitor.
    if (m_bRestartAsked) return Restart();
    BeginVisitorSession();
    NavigatePortal(address);
}

void Kiosk::AskToRestart() {
    if (!m_bRestartAsked) {
        m_bRestartAsked = true;
        WriteLog(u"[Restart] ASKED");
        m_metrics.RestartPending();
    }
    RestartIfFree();
}

// TIMER_RESTART_WHEN_FREE.
void Kiosk::RestartIfFree() {
    m_window.StopTimer(TIMER_RESTART_WHEN_FREE);
    if (!m_bRestartAsked) return;
    if (m_visitorSession.NobodyAtSeat(m_clock.Now(), m_clock.LastInput(), m_metrics.Figures().playerShown)) return Restart();
    m_window.ArmTimer(TIMER_RESTART_WHEN_FREE, kRestartCheckMs);
}

void Kiosk::Restart() {
    m_window.StopTimer(TIMER_RESTART_WHEN_FREE);
    WriteLog(u"[Restart] NOW");
    m_window.End();
}

}  // namespace nilo
