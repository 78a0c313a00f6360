// CMORAVEL_PLAYERDlg: the full-screen kiosk window. It hosts the portal's
// browser and the two buttons, runs the start-up sequence, owns the player
// window, and wires the parts that hold the kiosk's state: the configuration,
// the seat's identity, the video link, the portal's recovery, the visitor's
// session, the page's supervision and what staff see of the seat.
#pragma once
#include "app/configuration.h"
#include "app/seat_monitor.h"
#include "identity/identity_source.h"
#include "platform/window.h"
#include "player/wmp_dialog.h"
#include "portal/browser_events.h"
#include "portal/navigation.h"
#include "portal/navigation_policy.h"
#include "portal/page_supervision.h"
#include "portal/portal_recovery.h"
#include "portal/visitor_session.h"
#include "portal/web_browser.h"
#include "res/resource.h"

#include <memory>
#include <string>

namespace nilo {

// Timers of the main dialog.
// A caught video link: 200 ms, stopped at its first tick; opens the player.
constexpr UINT_PTR TIMER_OPEN_PLAYER = 1;
// certify_type 1 and 2: certify_interval seconds, never stopped; re-reads the
// seat's identity and opens the portal again when it changed.
constexpr UINT_PTR TIMER_RECERTIFY = 2;
// A failed page load: 5, 10, 20, 40, then every 60 s after failures of the
// portal, 10 s after a failure of another page; and a page process lost again
// soon after its opening: 5, 10, 20, 40, 60 s. Stopped at each tick and once
// the portal has loaded. Opens the portal again.
constexpr UINT_PTR TIMER_RETRY_PORTAL = 3;
// reset_idle_minutes above 0: when the visitor's session may end for want of
// input, stopped at each tick and armed again for the time still left. Ends
// the session: the seat forgets the visitor and opens the portal afresh.
constexpr UINT_PTR TIMER_VISITOR_IDLE = 4;
// A page that stopped answering: 10 s, stopped at its tick and when the page
// answers again. Ends the page's process; the portal opens in a new one.
constexpr UINT_PTR TIMER_PAGE_HUNG = 5;
// metrics_file set: every 60 s, never stopped. Writes the seat's metrics
// again, so that a seat whose file grows old is known to be stuck.
constexpr UINT_PTR TIMER_WRITE_METRICS = 6;

class CMORAVEL_PLAYERDlg : public CPlayerOwner, public BrowserEvents {
    // The parts the documented members below name, first, as they are made first.
    KioskConfiguration m_config;  // config.ini and config_url.ini
    IdentitySource m_identity;    // the seat's identity and its source
    VideoLink m_link;             // the video link caught last

public:
    enum { IDD = IDD_MORAVEL_PLAYER_DIALOG };

    explicit CMORAVEL_PLAYERDlg(CWnd* parent = nullptr);
    ~CMORAVEL_PLAYERDlg() override;

    // The members the kiosk is documented with, each where its part keeps it.
    HICON m_hIcon;
    int& m_bEnableCloseKey = m_config.enableCloseKey;
    int& m_bShowMinimize = m_config.showMinimize;
    int& m_bShowClose = m_config.showClose;
    int& m_nUrlNum = m_config.urlNum;
    std::u16string& m_strServerUrl = m_config.serverUrl;
    std::u16string& m_strVideoUrl = m_link.url;
    std::u16string& m_strVideoTitle = m_link.title;
    CWeb_browser m_web;
    int& m_nCertifyType = m_config.certifyType;
    int& m_nCertifyInterval = m_config.certifyInterval;
    std::u16string& m_strCertifyFilePath = m_config.certifyFilePath;
    std::u16string& m_strLTime = m_identity.Held().certify.lTime;
    std::u16string& m_strId = m_identity.Held().certify.id;
    std::u16string& m_strGender = m_identity.Held().certify.gender;
    std::u16string& m_strAge = m_identity.Held().certify.age;
    std::u16string& m_strPcName = m_identity.Held().pcName;
    std::u16string& m_strPcNo = m_identity.Held().pcNo;
    std::unique_ptr<CWMPDialog> m_pPlayerDlg;
    CBitmapButton m_btnClose;
    CBitmapButton m_btnMinimize;
    std::u16string& m_strContentId = m_link.contentId;

    const KioskConfiguration& Configuration() const { return m_config; }

    // Start-up and configuration.
    void InitKiosk();
    void LoadConfiguration();
    // Seat identity and the portal.
    int ReadCertifyFile() { return m_identity.ReadCertifyFile() ? 1 : 0; }
    DWORD ReadRegistryIdentity() { return m_identity.ReadRegistry(); }
    void NavigatePortal();
    // The browser control's events.
    void OnBeforeNavigate2(IDispatch* pDisp, Variant* URL, Variant* Flags, Variant* TargetFrameName,
                           Variant* PostData, Variant* Headers, VARIANT_BOOL* Cancel) override;
    void OnNavigateError(IDispatch* pDisp, Variant* URL, Variant* TargetFrameName, Variant* StatusCode,
                         VARIANT_BOOL* Cancel) override;
    void OnDocumentComplete(IDispatch* pDisp, Variant* URL) override;
    void OnPageProcessGone(const std::u16string& url, int32_t why) override;
    void OnPageResponsive(bool responsive) override;
    // The player and the page script.
    void OpenPlayer();
    void NotifyViewContent() override;
    void OnVideoFailed() override;
    void OnVideoAddressRefused(const std::u16string& address) override;
    void OnNoSound(const std::u16string& why) override;
    std::u16string AudioDevice() const override { return m_config.audioDevice; }
    // Window chrome.
    void PlaceButtons(const RECT& client);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnControlEvent(UINT idCtrl, DISPID dispid, DISPPARAMS& params) override;

    void OnSysCommand(UINT id, LPARAM param);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnTimer(UINT_PTR id);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnBnClickedClose();
    void OnBnClickedMinimize();

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    // The identity source read once at start-up, which then arms
    // TIMER_RECERTIFY; each tick reads it again.
    void StartRecertification();
    void Recertify();
    // The portal opened at an address of the seat's, with its log line, and
    // without it (a retry, a lost page's replacement).
    void NavigatePortal(const SeatAddress& address);
    void OpenPortal(const SeatAddress& address);
    void RetryPortal();
    NavigationTarget TargetOf(IDispatch* pDisp);
    void HidePlayer();
    // The visitor's session: begun at start-up and at every end; ended by a
    // new identity or TIMER_VISITOR_IDLE.
    void BeginVisitorSession();
    void CheckVisitorIdle();
    void EndVisitorSession(const std::u16string& reason, const SeatAddress& address);
    bool FilmPlaying() const;
    DWORD LastInput() const;
    // A page that stopped answering for TIMER_PAGE_HUNG.
    void EndHungPage();
    // The portal in a new page process, in place of the lost one.
    void ReplaceLostPage();

    PortalRecovery m_portalRecovery;    // the portal's recovery from a failed load
    VisitorSession m_visitorSession;    // the visitor at the seat
    PageSupervision m_pageSupervision;  // the page's process
    CDialog* m_pAboutDlg = nullptr;     // the About box while it shows
    bool m_bToldNoSound = false;        // staff have read once that the seat plays no sound
    SeatMonitor m_monitor;              // what staff see of the seat from afar
};

}  // namespace nilo
