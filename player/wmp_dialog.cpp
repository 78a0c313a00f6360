/*
 * Runs the player window around one hosted media player control. OnInitDialog creates the control
 * and notes its volume, SetMedia hands it an address, and OnCancel and CloseAndHide close the
 * media but leave the control in place for the next film. Events of the control come back through
 * OnPlayerEvent and go on to the owner. m_pPlayer is null until OnInitDialog has run, so the
 * methods here that use the control test it first.
 */
#include "player/wmp_dialog.h"

#include "platform/resources.h"

#include <cmath>

namespace nilo {

CWMPDialog::CWMPDialog(CPlayerOwner* mainDlg, const std::u16string& url, const std::u16string& title)
    : CDialog(IDD, mainDlg), m_pMainDlg(mainDlg), m_strUrl(url), m_strTitle(title) {}

CWMPDialog::~CWMPDialog() {
    // The media is closed while the control still exists; after the reset there is nothing left to
    // call.
    if (m_pPlayer) {
        m_pPlayer->close();
        m_pPlayer.reset();
    }
}

void CWMPDialog::ShowTitle() { SetWindowText(m_strTitle.empty() ? LoadResourceString(IDS_PLAYER_CAPTION) : m_strTitle); }

BOOL CWMPDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    ShowTitle();
    // The whole window, caption bar included, covers the primary screen.
    SetWindowPos(nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), SWP_NOZORDER);
    RECT client;
    GetClientRect(&client);
    // A repeated initialisation fits the window and title again but keeps the existing control and
    // its settings.
    if (m_pPlayer) return TRUE;

    m_pPlayer = std::make_unique<CWMPPlayer4>();
    m_pPlayer->Create(u"", 0xEFFFFFFF, client, this, IDC_WMP_PLAYER);
    m_pPlayer->put_uiMode(u"full");
    m_pPlayer->put_enableContextMenu(FALSE);
    m_pPlayer->put_stretchToFit(TRUE);
    if (m_pMainDlg && !m_pMainDlg->AudioDevice().empty()) m_pPlayer->put_audioDevice(m_pMainDlg->AudioDevice());
    // Without a settings object the default stays -1, and RestoreDefaults then leaves the volume
    // alone.
    if (std::shared_ptr<IDispatch> settings = m_pPlayer->get_settings())
        m_nDefaultVolume = CWMPSettings(settings).get_volume();
    return TRUE;
}

void CWMPDialog::RestoreDefaults() {
    if (!m_pPlayer || m_nDefaultVolume < 0) return;
    CWMPSettings settings(m_pPlayer->get_settings());
    if (settings.get_volume() != m_nDefaultVolume) settings.put_volume(m_nDefaultVolume);
}

void CWMPDialog::SetMedia(const std::u16string& url, const std::u16string& title) {
    m_strUrl = url;
    m_strTitle = title;
    // Before the control exists the address is only stored. OnInitDialog does not open it, so a
    // film needs a SetMedia call after that.
    if (m_pPlayer) m_pPlayer->put_URL(m_strUrl);
    ShowTitle();
}

bool CWMPDialog::Playing() const {
    return IsWindowVisible() && m_pPlayer && m_pPlayer->get_playState() == mediaplayer::wmppsPlaying;
}

double CWMPDialog::FilmSeconds() const {
    if (!m_pPlayer) return 0;
    const double seconds = CWMPMedia(m_pPlayer->get_currentMedia()).get_duration();
    // NaN, infinity and negative lengths all become 0, so callers have one value for "not known".
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

void CWMPDialog::CloseAndHide() {
    if (m_pPlayer) m_pPlayer->close();
    ShowWindow(SW_HIDE);
}

void CWMPDialog::OnCancel() {
    if (m_pPlayer) m_pPlayer->close();
    if (m_pMainDlg) m_pMainDlg->NotifyViewContent();
    EndDialog(IDCANCEL);
}

// Paints nothing, and WindowProc returns this result without asking the base class.
BOOL CWMPDialog::OnEraseBkgnd(WPARAM) { return FALSE; }

// The event sink map: MediaError of the media player control, and the
// kiosk's own refused address and missing sound.
BOOL CWMPDialog::OnPlayerEvent(UINT idCtrl, const PlayerEvent& event) {
    if (idCtrl != IDC_WMP_PLAYER || !m_pMainDlg) return FALSE;
    switch (event.dispid) {
    case mediaplayer::DISPID_MEDIAERROR: m_pMainDlg->OnVideoFailed(event.text); return TRUE;
    case mediaplayer::DISPID_ADDRESSREFUSED: m_pMainDlg->OnVideoAddressRefused(event.text); return TRUE;
    case mediaplayer::DISPID_NOSOUND: m_pMainDlg->OnNoSound(event.text); return TRUE;
    default: return FALSE;
    }
}

// The message map.
LRESULT CWMPDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return OnEraseBkgnd(wParam);
    case WM_MOUSEWHEEL: {
        // The casts to short keep the sign: 0xFFF6 is -10, a point left of or above the primary
        // screen. Likewise a wheel delta of 0xFF88 is -120, one notch down.
        POINT point{int(short(LOWORD(WPARAM(lParam)))), int(short(HIWORD(WPARAM(lParam))))};
        return OnMouseWheel(LOWORD(wParam), short(HIWORD(wParam)), point);
    }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace nilo
