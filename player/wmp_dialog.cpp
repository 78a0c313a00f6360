#include "player/wmp_dialog.h"

#include "platform/resources.h"

namespace nilo {

CWMPDialog::CWMPDialog(CPlayerOwner* mainDlg, const std::u16string& url, const std::u16string& title)
    : CDialog(IDD, mainDlg), m_pMainDlg(mainDlg), m_strUrl(url), m_strTitle(title) {}

CWMPDialog::~CWMPDialog() {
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
    if (m_pPlayer) return TRUE;

    m_pPlayer = std::make_unique<CWMPPlayer4>();
    m_pPlayer->Create(u"", 0xEFFFFFFF, client, this, IDC_WMP_PLAYER);
    m_pPlayer->put_uiMode(u"full");
    m_pPlayer->put_enableContextMenu(FALSE);
    m_pPlayer->put_stretchToFit(TRUE);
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
    if (m_pPlayer) m_pPlayer->put_URL(m_strUrl);
    ShowTitle();
}

bool CWMPDialog::Playing() const {
    return IsWindowVisible() && m_pPlayer && m_pPlayer->get_playState() == mediaplayer::wmppsPlaying;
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

BOOL CWMPDialog::OnEraseBkgnd(WPARAM) { return FALSE; }

// The event sink map: MediaError of the media player control.
BOOL CWMPDialog::OnControlEvent(UINT idCtrl, DISPID dispid, DISPPARAMS&) {
    if (idCtrl != IDC_WMP_PLAYER || dispid != mediaplayer::DISPID_MEDIAERROR) return FALSE;
    if (m_pMainDlg) m_pMainDlg->OnVideoFailed();
    return TRUE;
}

// The message map.
LRESULT CWMPDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return OnEraseBkgnd(wParam);
    case WM_MOUSEWHEEL: {
        POINT point{int(short(LOWORD(WPARAM(lParam)))), int(short(HIWORD(WPARAM(lParam))))};
        return OnMouseWheel(LOWORD(wParam), short(HIWORD(wParam)), point);
    }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace nilo
