/*
 * Settles each message box a page raises, either on screen or with a ready answer. Show works out
 * the unseen answer first and replaces it with the visitor's if the box is shown. CloseOpen posts
 * WM_CLOSE to boxes still open, so that a waiting Show can return.
 */
#include "platform/clock.h"
#include "platform/win32/win32_backend.h"

#include "platform/win32/page_dialogs.h"

namespace nilo::win32 {

namespace {

// The answer for a box that is not shown.
LRESULT AnswerWithoutShowing(UINT buttons, bool pageOwn, bool atOnce) {
    if (pageOwn) return buttons == MB_OKCANCEL && !atOnce ? IDCANCEL : IDOK;
    switch (buttons) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
    }
}

struct CloseSweep {
    HWND root;
};

BOOL CALLBACK CloseIfThePages(HWND hwnd, LPARAM param) {
    const HWND root = reinterpret_cast<CloseSweep*>(param)->root;
    const HWND owner = ::GetWindow(hwnd, GW_OWNER);
    if (::IsWindowVisible(hwnd) && owner && ::GetAncestor(owner, GA_ROOT) == root && !Peer::FromHandle(hwnd))
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

HRESULT PageDialogs::Show(HWND owner, const wchar_t* text, const wchar_t* caption, DWORD type, LRESULT* result) {
    const UINT buttons = type & MB_TYPEMASK;
    const bool pageOwn = buttons == MB_OK || buttons == MB_OKCANCEL;
    const bool atOnce = m_answerAtOnce && m_answerAtOnce();
    bool show = pageOwn && !atOnce;
    if (pageOwn) {
        const DWORD now = ::GetTickCount();
        // Boxes at 0, 4 and 8 s are shown and a fourth at 12 s is not. Refused boxes also renew
        // m_last, so only a gap of 10 s or a new page ends the row.
        m_inARow = m_inARow > 0 && now - m_last < kDialogRowGapMs ? m_inARow + 1 : 1;
        m_last = now;
        show = show && m_inARow <= kDialogsInARow;
    }
    LRESULT answer = AnswerWithoutShowing(buttons, pageOwn, atOnce);
    if (show) {
        // A count, not a flag: MessageBoxW runs its own message loop, in which Show may be entered
        // again.
        ++m_showing;
        answer = ::MessageBoxW(owner, text, caption, type);
        --m_showing;
        // The time the visitor took to read it does not count.
        m_last = ::GetTickCount();
    }
    if (result) *result = answer;
    return S_OK;
}

void PageDialogs::CloseOpen(HWND root) {
    if (!root) return;
    CloseSweep sweep{root};
    ::EnumThreadWindows(::GetCurrentThreadId(), CloseIfThePages, reinterpret_cast<LPARAM>(&sweep));
}

}  // namespace nilo::win32
