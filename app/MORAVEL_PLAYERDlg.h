// CMORAVEL_PLAYERDlg: the full-screen kiosk window. It holds all shared
// state, hosts the portal's browser and the two buttons, runs the start-up
// sequence and owns the player window.
#pragma once
#include "app/seat_monitor.h"
#include "platform/window.h"
#include "player/wmp_dialog.h"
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
// portal, 10 s after a failure of another page; stopped at each tick and once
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

class CMORAVEL_PLAYERDlg : public CPlayerOwner {
public:
    enum { IDD = IDD_MORAVEL_PLAYER_DIALOG };

    explicit CMORAVEL_PLAYERDlg(CWnd* parent = nullptr);
    ~CMORAVEL_PLAYERDlg() override;

    HICON m_hIcon;
    int m_bEnableCloseKey = 0;
    int m_bShowMinimize = 0;
    int m_bShowClose = 0;
    int m_nUrlNum = 0;
    std::u16string m_strServerUrl;
    std::u16string m_strVideoUrl;
    std::u16string m_strVideoTitle;
    CWeb_browser m_web;
    int m_nCertifyType = 0;
    int m_nCertifyInterval = 10;
    std::u16string m_strCertifyFilePath;
    std::u16string m_strLTime, m_strId, m_strGender, m_strAge;
    std::u16string m_strPcName, m_strPcNo;
    std::unique_ptr<CWMPDialog> m_pPlayerDlg;
    CBitmapButton m_btnClose;
    CBitmapButton m_btnMinimize;
    std::u16string m_strContentId;
    // The portal's recovery from a failed load.
    PortalRecovery m_portalRecovery;
    // reset_idle_minutes and page_memory_limit_mb of config.ini.
    int m_nResetIdleMinutes = 10;
    int m_nPageMemoryLimit = 0;
    // The visitor at the seat, the page's process, and the About box while
    // it shows.
    VisitorSession m_visitorSession;
    PageSupervision m_pageSupervision;
    CDialog* m_pAboutDlg = nullptr;
    // What staff see of the seat from afar.
    SeatMonitor m_monitor;

    // Start-up and configuration.
    void InitKiosk();
    void LoadConfiguration();
    // Seat identity and the portal. The identity source is read once at
    // start-up, which then arms TIMER_RECERTIFY.
    void StartRecertification();
    int ReadCertifyFile();
    DWORD ReadRegistryIdentity();
    void NavigatePortal();
    void Recertify();
    // The portal address with the seat's identity read afresh, and its
    // opening without the log line NavigatePortal writes.
    std::u16string PortalAddress();
    void OpenPortal(const std::u16string& url);
    // A failed load, a finished one, and the retry of the portal.
    void OnNavigateError(IDispatch* pDisp, Variant* URL, Variant* TargetFrameName, Variant* StatusCode,
                         VARIANT_BOOL* Cancel);
    void OnDocumentComplete(IDispatch* pDisp, Variant* URL);
    void RetryPortal();
    // Video links, the player and the page script.
    void OnBeforeNavigate2(IDispatch* pDisp, Variant* URL, Variant* Flags, Variant* TargetFrameName,
                           Variant* PostData, Variant* Headers, VARIANT_BOOL* Cancel);
    NavigationTarget TargetOf(IDispatch* pDisp);
    void OpenPlayer();
    void HidePlayer();
    void NotifyViewContent() override;
    void OnVideoFailed() override;
    // The visitor's session: begun at start-up and at every end; ended by a
    // new identity or TIMER_VISITOR_IDLE.
    void BeginVisitorSession();
    void CheckVisitorIdle();
    void EndVisitorSession(const std::u16string& reason);
    bool PlayerShown() const;
    // The page's process: gone, not answering, and ended after TIMER_PAGE_HUNG.
    void OnPageProcessGone(IDispatch* pDisp, Variant* URL, Variant* Reason);
    void OnPageResponsive(IDispatch* pDisp, Variant* Responsive);
    void EndHungPage();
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
};

}  // namespace nilo
