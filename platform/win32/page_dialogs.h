// The page's message boxes, which the browser control asks its host to show
// (IDocHostShowUI::ShowMessage): the host shows them itself, so that it
// knows when one is open and can close it, and it refuses those nobody at
// a kiosk should be asked. Only this backend and its tests include it,
// after windows_api.h.
#pragma once
#include "platform/win32/windows_api.h"

#include <functional>

namespace nilo::win32 {

// A page that raises more boxes than this, each within kDialogRowGapMs of
// the one before, gets no more of them: they return at once, as a
// browser's "prevent more dialogs" does.
constexpr int kDialogsInARow = 3;
constexpr DWORD kDialogRowGapMs = 10000;

class PageDialogs {
public:
    // answerAtOnce tells whether every box is to be answered without being
    // shown (the kiosk is leaving the page).
    explicit PageDialogs(std::function<bool()> answerAtOnce) : m_answerAtOnce(std::move(answerAtOnce)) {}

    // A box of the page or of the engine, of MessageBox's type: shown, or
    // answered at once. Always S_OK: the control shows nothing of its own.
    //  - an alert (OK) or a confirm or leave-page prompt (OK, Cancel) is
    //    shown, unless the kiosk is leaving the page (answered OK: leave) or
    //    the page raised too many in a row (an alert returns, a confirm says
    //    Cancel);
    //  - any other is the engine's own question, the slow-script prompt
    //    ("Stop running this script?") among them: never shown, answered
    //    with its first button (Yes: stop the script; else Abort or Cancel).
    HRESULT Show(HWND owner, const wchar_t* text, const wchar_t* caption, DWORD type, LRESULT* result);

    // The control's modal state (EnableModeless), as it tells its host.
    void ModelessChanged(bool enabled) { m_modal = !enabled; }
    // A box is open, or the control is in a modal state of its own: the
    // control is somewhere down the stack and must not be destroyed.
    bool Busy() const { return m_showing > 0 || m_modal; }
    // Closes every window the page opened over the kiosk (a box, a prompt,
    // a modal HTML dialog): the windows of this thread that root owns and
    // that are not the kiosk's own. They close when the loop next runs.
    static void CloseOpen(HWND root);
    // A new page: the count starts afresh.
    void NewPage() { m_inARow = 0; }

private:
    std::function<bool()> m_answerAtOnce;
    int m_inARow = 0;
    DWORD m_last = 0;  // when the last box of the page came
    int m_showing = 0;
    bool m_modal = false;
};

}  // namespace nilo::win32
