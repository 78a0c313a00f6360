// CMORAVEL_PLAYERDlg: the full-screen kiosk window. It hosts the portal's
// browser and the two buttons, runs the start-up sequence and owns the player
// window; the kiosk behind it holds the kiosk's state and decides what each
// event and timer means. The dialog keeps the message map, hands the
// browser's events on as plain values, and shows the kiosk's parts as the
// members the kiosk is documented with.
#pragma once
#include "app/kiosk.h"
#include "app/kiosk_parts.h"
#include "platform/window.h"
#include "player/wmp_dialog.h"
#include "platform/browser_events.h"
#include "portal/web_browser.h"
#include "res/resource.h"

#include <memory>
#include <string>

namespace nilo {

class CMORAVEL_PLAYERDlg : public CPlayerOwner, public BrowserEvents, private KioskWindow {
    // The kiosk first, with the browser control, the player window and the
    // clock it is given, as the documented members below show its parts.
    PortalControl m_portal{m_web};
    PlayerWindow m_player{*this, m_pPlayerDlg};
    MachineClock m_clock;
    Kiosk m_kiosk{m_portal, m_player, *this, m_clock};

public:
    enum { IDD = IDD_MORAVEL_PLAYER_DIALOG };

    explicit CMORAVEL_PLAYERDlg(CWnd* parent = nullptr);
    ~CMORAVEL_PLAYERDlg() override;

    // The members the kiosk is documented with, each where its part keeps it.
    HICON m_hIcon;
    int& m_bEnableCloseKey = m_kiosk.Configuration().enableCloseKey;
    int& m_bShowMinimize = m_kiosk.Configuration().showMinimize;
    int& m_bShowClose = m_kiosk.Configuration().showClose;
    int& m_nUrlNum = m_kiosk.Configuration().urlNum;
    std::u16string& m_strServerUrl = m_kiosk.Configuration().serverUrl;
    std::u16string& m_strVideoUrl = m_kiosk.Link().url;
    std::u16string& m_strVideoTitle = m_kiosk.Link().title;
    CWeb_browser m_web;
    int& m_nCertifyType = m_kiosk.Configuration().certifyType;
    int& m_nCertifyInterval = m_kiosk.Configuration().certifyInterval;
    std::u16string& m_strCertifyFilePath = m_kiosk.Configuration().certifyFilePath;
    std::u16string& m_strLTime = m_kiosk.Identity().Held().certify.lTime;
    std::u16string& m_strId = m_kiosk.Identity().Held().certify.id;
    std::u16string& m_strGender = m_kiosk.Identity().Held().certify.gender;
    std::u16string& m_strAge = m_kiosk.Identity().Held().certify.age;
    std::u16string& m_strPcName = m_kiosk.Identity().Held().pcName;
    std::u16string& m_strPcNo = m_kiosk.Identity().Held().pcNo;
    std::unique_ptr<CWMPDialog> m_pPlayerDlg;
    CBitmapButton m_btnClose;
    CBitmapButton m_btnMinimize;
    std::u16string& m_strContentId = m_kiosk.Link().contentId;

    const KioskConfiguration& Configuration() const { return m_kiosk.Configuration(); }

    // The kiosk and the browser and player it is given: what the seat is made
    // of, for whatever drives it whole rather than through the members above.
    Kiosk& Seat() { return m_kiosk; }
    PortalControl& Portal() { return m_portal; }
    PlayerWindow& Player() { return m_player; }

    // Start-up and configuration.
    void InitKiosk();
    void LoadConfiguration();
    // Seat identity and the portal.
    int ReadCertifyFile() { return m_kiosk.Identity().ReadCertifyFile() ? 1 : 0; }
    DWORD ReadRegistryIdentity() { return m_kiosk.Identity().ReadRegistry(); }
    void NavigatePortal() { m_kiosk.NavigatePortal(); }
    // The browser control's events.
    void OnBeforeNavigate2(IDispatch* pDisp, Variant* URL, Variant* Flags, Variant* TargetFrameName,
                           Variant* PostData, Variant* Headers, VARIANT_BOOL* Cancel) override;
    void OnNavigateError(IDispatch* pDisp, Variant* URL, Variant* TargetFrameName, Variant* StatusCode,
                         VARIANT_BOOL* Cancel) override;
    void OnDocumentComplete(IDispatch* pDisp, Variant* URL) override;
    void OnPageProcessGone(const std::u16string& url, int32_t why) override { m_kiosk.OnPageProcessGone(url, why); }
    void OnPageResponsive(bool responsive) override { m_kiosk.OnPageResponsive(responsive); }
    // The player and the page script.
    void OpenPlayer() { m_kiosk.OpenPlayer(); }
    void NotifyViewContent() override { m_kiosk.OnPlayerClosed(); }
    void OnVideoFailed(const std::u16string& why) override { m_kiosk.OnVideoFailed(why); }
    void OnVideoAddressRefused(const std::u16string& address) override { m_kiosk.OnVideoAddressRefused(address); }
    void OnNoSound(const std::u16string& why) override { m_kiosk.OnNoSound(why); }
    std::u16string AudioDevice() const override { return Configuration().audioDevice; }
    // Window chrome.
    void PlaceButtons(const RECT& client);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnBrowserEvent(UINT idCtrl, BrowserEvent& event) override;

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
    // The control names the top-level page by its own dispatch; any other
    // object is a frame's.
    NavigationTarget TargetOf(IDispatch* pDisp);
    // The kiosk's window: its timers are the dialog's, its dialogs the About
    // box, and the program's log switch is set here alone.
    void ArmTimer(UINT_PTR id, UINT elapse) override { SetTimer(id, elapse, nullptr); }
    void StopTimer(UINT_PTR id) override { KillTimer(id); }
    void CloseDialogs() override;
    void End() override { PostMessage(WM_QUIT, 0, 0); }
    void SwitchLog(int enableLog) override;

    CDialog* m_pAboutDlg = nullptr;  // the About box while it shows
};

}  // namespace nilo
