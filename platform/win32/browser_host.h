// The web browser control as the kiosk holds it on Windows: the control's own
// members are passed to it, and the kiosk's own members are answered here,
// since the control lives in the kiosk's process rather than a page process
// of its own:
//  - LoadAlternateHtml opens a blank document, unseen by the program, and
//    writes the page into it (IPersistStreamInit::Load);
//  - ForgetVisitor ends the process's web session (web_session.h), closes
//    what the page left open and puts a new control in the old one's place,
//    so that nothing of the visitor (the back/forward list, the session
//    storage, the zoom, the page and its scripts) is left;
//  - EndPageProcess ends the page with its control, which is replaced, and
//    PageProcessGone follows; PageMemoryLimit has nothing to limit.
// The control is replaced only when it is not somewhere down the stack (a box
// of the page open, one of its events under way); until then the kiosk's
// navigation waits. Only this backend and its tests include it, after the
// portable headers.
#pragma once
#include "platform/dispatch.h"

#include "platform/win32/com.h"
#include "platform/win32/page_dialogs.h"

#include <memory>
#include <string>

namespace nilo::win32 {

class BrowserHost;

// What the browser's host asks of the peer that hosts the control.
class BrowserEmbedder {
public:
    virtual ~BrowserEmbedder() = default;
    virtual BrowserHost* Browser() = 0;
    // The control now hosted; null when there is none.
    virtual IDispatch* RawControl() const = 0;
    // Puts a new control in place of the hosted one; false when none could
    // be made (the old one stays).
    virtual bool ReplaceControl() = 0;
    // One of the control's events is being handled.
    virtual bool InEvent() const = 0;
    virtual HWND HostWindow() const = 0;
    // Raises an event of the kiosk's own to the program.
    virtual void RaiseEvent(nilo::DISPID dispid, nilo::DISPPARAMS& params) = 0;
};

class BrowserHost {
public:
    explicit BrowserHost(BrowserEmbedder& peer);
    ~BrowserHost();
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    // What the program holds as the control: the same object for every
    // control hosted in turn.
    std::shared_ptr<nilo::IDispatch> Dispatch() const { return m_dispatch; }
    PageDialogs& Dialogs() { return m_dialogs; }

    // One of the control's events, before it is raised to the program; true
    // when it is the host's own (the blank page it opened) and must not be.
    // topLevel: the event's pDisp is the control itself.
    bool TakeEvent(DISPID dispid, DISPPARAMS* params, bool topLevel);

    // The kiosk's members (browser_host.cpp's dispatch calls them).
    HRESULT Navigate(nilo::DISPPARAMS& params);
    void ShowAlternate(std::u16string html);
    void ForgetVisitor();
    void EndPage();

private:
    enum class Alternate { None, Requested, OpeningBlank, Shown };

    bool KioskNavigating() const;
    void ScheduleReplacement(bool pageGone);
    void TryReplacement();
    void OpenBlank();
    void WriteAlternate();
    static void CALLBACK OnTimer(HWND hwnd, UINT, UINT_PTR id, DWORD);

    BrowserEmbedder& m_peer;
    std::shared_ptr<nilo::IDispatch> m_dispatch;
    PageDialogs m_dialogs;

    Alternate m_alternate = Alternate::None;
    std::u16string m_alternateHtml;

    DWORD m_kioskNavigationSince = 0;  // 0: the kiosk's last navigation has ended
    std::u16string m_pageUrl;         // the last page the program was told of

    bool m_replacing = false;
    bool m_pageGone = false;           // PageProcessGone follows the replacement
    DWORD m_replacingSince = 0;
    bool m_navigationWaits = false;
    std::u16string m_waitingUrl;
};

}  // namespace nilo::win32
