/*
 * Passes the kiosk's calls on to the browser control and the player dialog, and reads its clock
 * from the system tick count. The control, the dialog's owner and the pointer to the dialog are
 * held by reference, so they must outlive these objects. Show creates the dialog when the pointer
 * is null and reuses it after that; while it is null, Hide and RestoreDefaults do nothing.
 */
#include "app/kiosk_parts.h"

#include "platform/clock.h"
#include "platform/window.h"
#include "portal/portal_recovery.h"
#include "portal/web_page.h"

namespace nilo {

bool PortalControl::Present() const { return m_web.GetSafeHwnd() != nullptr; }

void PortalControl::Open(const std::u16string& url) { m_web.Navigate(url, nullptr, nullptr, nullptr, nullptr); }

void PortalControl::ShowOffline(const std::u16string& url) { m_web.LoadAlternateHtml(OfflinePageHtml(), url); }

void PortalControl::ForgetVisitor() { m_web.ForgetVisitor(); }

void PortalControl::EndPageProcess() { m_web.EndPageProcess(); }

void PortalControl::TellWatched(const std::u16string& contentId) {
    CWebPage page;
    {
        std::shared_ptr<IDispatch> document = m_web.get_Document();
        page.AttachDocument(document.get());
    }
    page.InvokeScript(u"updateViewContent", contentId, u"N", nullptr);
}

bool PlayerWindow::Show(const VideoLink& link) {
    if (!m_dialog) {
        auto player = std::make_unique<CWMPDialog>(&m_owner, link.url, link.title);
        if (!player->Create(CWMPDialog::IDD, &m_owner)) return false;
        // Stored only once Create has succeeded, so after a failure HasWindow still answers false
        // and the next Show tries again.
        m_dialog = std::move(player);
    }
    m_dialog->SetMedia(link.url, link.title);
    m_dialog->ShowWindow(SW_SHOW);
    return true;
}

void PlayerWindow::FetchAhead(const std::u16string& url) { FetchVideoAhead(url); }

void PlayerWindow::Hide() {
    if (m_dialog) m_dialog->CloseAndHide();
}

void PlayerWindow::RestoreDefaults() {
    if (m_dialog) m_dialog->RestoreDefaults();
}

DWORD MachineClock::Now() const { return GetTickCount(); }

// A machine that cannot tell counts the seat as touched just now.
DWORD MachineClock::LastInput() const {
    LASTINPUTINFO info;
    return GetLastInputInfo(&info) ? info.dwTime : GetTickCount();
}

}  // namespace nilo
