#include "app/MORAVEL_PLAYERDlg.h"

#include "common/event_log.h"
#include "common/module_paths.h"
#include "platform/page_sandbox.h"
#include "platform/resources.h"
#include "platform/service_manager.h"
#include "portal/browser_emulation.h"

#include <algorithm>

namespace nilo {

CMORAVEL_PLAYERDlg::CMORAVEL_PLAYERDlg(CWnd* parent) : CPlayerOwner(IDD, parent) {
    EnableActiveAccessibility();
    m_hIcon = LoadIcon(IDR_MAINFRAME);
    // Off until the configuration says otherwise.
    SwitchLog(0);
    // The kiosk holds the screen, which its window knows from the start.
    SetProp(kPropHoldsScreen, 1);
}

CMORAVEL_PLAYERDlg::~CMORAVEL_PLAYERDlg() { m_pPlayerDlg.reset(); }

void CMORAVEL_PLAYERDlg::DoDataExchange(CDataExchange* dx) {
    CPlayerOwner::DoDataExchange(dx);
    DDX_Control(dx, IDC_WEB_BROWSER, m_web);
    DDX_Control(dx, IDOK, m_btnClose);
    DDX_Control(dx, IDCANCEL, m_btnMinimize);
}

BOOL CMORAVEL_PLAYERDlg::OnInitDialog() {
    CPlayerOwner::OnInitDialog();

    if (CMenu* sysMenu = GetSystemMenu(FALSE)) {
        std::u16string about = LoadResourceString(IDS_ABOUTBOX);
        if (!about.empty()) {
            sysMenu->AppendMenu(MF_SEPARATOR);
            sysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    InitKiosk();
    return TRUE;
}

void CMORAVEL_PLAYERDlg::InitKiosk() {
    // The rendering mode must be in place before the browser's first navigation.
    const std::u16string version = GetIEVersion();
    const std::u16string executable = GetExecutableName();
    ApplyBrowserEmulation(executable, version);

    SetWindowText(LoadResourceString(IDS_KIOSK_TITLE));

    // The log switch comes with the configuration, so START is logged after
    // it and after what reading the identity source logs.
    LoadConfiguration();
    WriteLog(u"------------------------------ START ------------------------------------");
    // Pages still show where the engine cannot sandbox them; staff see why.
    const std::u16string sandboxOff = PageSandboxOff();
    if (!sandboxOff.empty())
        WriteLog(u"[PageSandbox] OFF (" + sandboxOff + u") pages run in the kiosk's own namespaces",
                 LogPriority::Warning);

    SetWindowPos(nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), SWP_NOZORDER);
    RECT client;
    GetClientRect(&client);
    if (m_web.GetSafeHwnd()) {
        m_web.MoveWindow(client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
        m_web.put_PageMemoryLimit(std::max(Configuration().pageMemoryLimitMb, 0));
    }
    PlaceButtons(client);
    // The portal opens, the first visitor's session begins.
    m_kiosk.Open();
    NotifyServiceReady();
}

void CMORAVEL_PLAYERDlg::LoadConfiguration() { m_kiosk.Configure(GetSettingsFolder()); }

void CMORAVEL_PLAYERDlg::SwitchLog(int enableLog) { g_bEnableLog = enableLog; }

void CMORAVEL_PLAYERDlg::OnTimer(UINT_PTR id) {
    m_kiosk.OnTimer(id);
    Default();
}

// The message map.
LRESULT CMORAVEL_PLAYERDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SYSCOMMAND:
        OnSysCommand(UINT(wParam), lParam);
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_QUERYDRAGICON:
        return LRESULT(OnQueryDragIcon());
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDOK) {
            OnBnClickedClose();
            return 0;
        }
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDCANCEL) {
            OnBnClickedMinimize();
            return 0;
        }
        break;
    case WM_TIMER:
        OnTimer(UINT_PTR(wParam));
        return 0;
    case WM_SERVICE_RESTART:
        m_kiosk.AskToRestart();
        return 0;
    case WM_SETCURSOR:
        return OnSetCursor(reinterpret_cast<CWnd*>(wParam), LOWORD(WPARAM(lParam)), HIWORD(WPARAM(lParam)));
    }
    return CPlayerOwner::WindowProc(message, wParam, lParam);
}

// The event sink map. The Windows browser control's events reach the
// documented handlers below (OnBeforeNavigate2 and the others), which hand
// the kiosk plain values; the other backends' browser controls raise the same
// events in plain values.
BOOL CMORAVEL_PLAYERDlg::OnBrowserEvent(UINT idCtrl, BrowserEvent& event) {
    return idCtrl == IDC_WEB_BROWSER && m_kiosk.OnBrowserEvent(event);
}

NavigationTarget CMORAVEL_PLAYERDlg::TargetOf(IDispatch* pDisp) {
    const bool topLevel = !pDisp || pDisp == m_web.GetControlDispatch().get();
    return topLevel ? NavigationTarget::TopLevel : NavigationTarget::Frame;
}

void CMORAVEL_PLAYERDlg::OnBeforeNavigate2(IDispatch* pDisp, Variant* URL, Variant*, Variant*, Variant*, Variant*,
                                           VARIANT_BOOL* Cancel) {
    if (m_kiosk.OnNavigation(TextOf(URL), TargetOf(pDisp))) *Cancel = VARIANT_TRUE;
}

void CMORAVEL_PLAYERDlg::OnNavigateError(IDispatch* pDisp, Variant* URL, Variant*, Variant* StatusCode,
                                         VARIANT_BOOL* Cancel) {
    if (m_kiosk.OnLoadFailed(TextOf(URL), TargetOf(pDisp), NumberOf(StatusCode).value_or(0))) *Cancel = VARIANT_TRUE;
}

void CMORAVEL_PLAYERDlg::OnDocumentComplete(IDispatch* pDisp, Variant*) { m_kiosk.OnLoaded(TargetOf(pDisp)); }

}  // namespace nilo
