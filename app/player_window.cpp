// The player window, opened for a caught video link and put away when the
// kiosk leaves the video.
#include "app/MORAVEL_PLAYERDlg.h"
#include "platform/clock.h"

namespace nilo {

// TIMER_OPEN_PLAYER: the player window is made for the first video and
// reused for every later one.
void CMORAVEL_PLAYERDlg::OpenPlayer() {
    KillTimer(TIMER_OPEN_PLAYER);
    if (!m_pPlayerDlg) {
        auto player = std::make_unique<CWMPDialog>(this, m_link.url, m_link.title);
        // Without a window there is nothing to show; the next link tries again.
        if (!player->Create(CWMPDialog::IDD, this)) return;
        m_pPlayerDlg = std::move(player);
    }
    m_pPlayerDlg->SetMedia(m_link.url, m_link.title);
    m_pPlayerDlg->ShowWindow(SW_SHOW);
    m_visitorSession.FilmOpened(GetTickCount(), LastInput());
    // The film is looked at while it plays, so that its stop starts the count.
    if (m_visitorSession.IdleEnds()) SetTimer(TIMER_VISITOR_IDLE, kFilmCheckMs, nullptr);
    m_monitor.VideoOpened();
}

// Closes the media and hides the player without telling the page.
void CMORAVEL_PLAYERDlg::HidePlayer() {
    if (!m_pPlayerDlg) return;
    m_pPlayerDlg->CloseAndHide();
    m_visitorSession.PlayerClosed(GetTickCount());
    m_monitor.PlayerShown(false);
}

}  // namespace nilo
