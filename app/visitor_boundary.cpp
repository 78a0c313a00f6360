// The boundary between one visitor and the next: at a new identity, or when
// nobody has touched the seat for reset_idle_minutes, the seat forgets the
// visitor and opens the portal afresh.
#include "app/MORAVEL_PLAYERDlg.h"
#include "common/event_log.h"
#include "platform/clock.h"

namespace nilo {

DWORD CMORAVEL_PLAYERDlg::LastInput() const {
    LASTINPUTINFO info;
    return GetLastInputInfo(&info) ? info.dwTime : GetTickCount();
}

bool CMORAVEL_PLAYERDlg::FilmPlaying() const { return m_pPlayerDlg && m_pPlayerDlg->Playing(); }

void CMORAVEL_PLAYERDlg::BeginVisitorSession() {
    m_visitorSession.Began(GetTickCount(), LastInput());
    if (m_visitorSession.IdleEnds()) SetTimer(TIMER_VISITOR_IDLE, m_visitorSession.IdlePeriod(), nullptr);
}

// TIMER_VISITOR_IDLE.
void CMORAVEL_PLAYERDlg::CheckVisitorIdle() {
    KillTimer(TIMER_VISITOR_IDLE);
    const VisitorSession::Check check = m_visitorSession.Idle(GetTickCount(), LastInput(), FilmPlaying());
    if (check.ends) EndVisitorSession(check.reason, m_identity.Address());
    else if (check.delay) SetTimer(TIMER_VISITOR_IDLE, check.delay, nullptr);
}

// Nothing of the visitor may reach the next one, and nothing the page does
// may hold the seat: the kiosk's own dialogs close, the player is put away,
// the browser forgets the session (its script dialogs with it) before the
// portal opens, at the address of the identity the seat holds now.
void CMORAVEL_PLAYERDlg::EndVisitorSession(const std::u16string& reason, const SeatAddress& address) {
    WriteLog(ResetLogText(reason));
    m_monitor.VisitorReset();
    if (m_pAboutDlg) m_pAboutDlg->EndDialog(IDCANCEL);
    if (m_pPlayerDlg) {
        HidePlayer();
        m_pPlayerDlg->RestoreDefaults();
    }
    m_web.ForgetVisitor();
    // The page that might have hung or be waiting for its replacement is gone
    // with the rest.
    KillTimer(TIMER_PAGE_HUNG);
    KillTimer(TIMER_RETRY_PORTAL);
    m_pageSupervision.Forget();
    BeginVisitorSession();
    NavigatePortal(address);
}

}  // namespace nilo
