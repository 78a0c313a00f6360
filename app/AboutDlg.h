// The About box, opened from the kiosk window's system menu. Left open, it
// would hold the seat for the next visitor (its owner takes no input while
// it shows), so it closes by itself after a minute.
#pragma once
#include "platform/window.h"
#include "res/resource.h"

namespace nilo {

class CAboutDlg : public CDialog {
public:
    enum { IDD = IDD_ABOUTBOX };
    // The About box's own timer: it closes the box.
    static constexpr UINT_PTR TIMER_CLOSE_ABOUT = 1;
    static constexpr UINT kCloseAboutDelay = 60000;

    CAboutDlg() : CDialog(IDD) { EnableActiveAccessibility(); }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetTimer(TIMER_CLOSE_ABOUT, kCloseAboutDelay, nullptr);
        return TRUE;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == TIMER_CLOSE_ABOUT) {
            KillTimer(TIMER_CLOSE_ABOUT);
            EndDialog(IDCANCEL);
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

}  // namespace nilo
