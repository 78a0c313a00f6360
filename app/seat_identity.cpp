// The seat's identity in the portal address, and its re-certification.
#include "app/MORAVEL_PLAYERDlg.h"
#include "app/configuration.h"
#include "common/event_log.h"
#include "identity/host_identity.h"
#include "identity/portal_address.h"

namespace nilo {

void CMORAVEL_PLAYERDlg::StartRecertification() {
    if (!m_identity.HasSource()) return;
    m_identity.Read();
    SetTimer(TIMER_RECERTIFY, RecertifyPeriod(m_config.certifyInterval), nullptr);
}

// TIMER_RECERTIFY: a changed identity closes the player and opens the portal
// again with the new identity; another visitor's is the end of a session.
void CMORAVEL_PLAYERDlg::Recertify() {
    switch (m_identity.Recertify()) {
    case IdentitySource::Change::NewVisitor:
        EndVisitorSession(NewIdentityReason());
        break;
    case IdentitySource::Change::Again:
        HidePlayer();
        NavigatePortal();
        break;
    case IdentitySource::Change::None:
        break;
    }
}

std::u16string CMORAVEL_PLAYERDlg::PortalAddress() {
    // Without a usable adapter both parameters go empty.
    std::u16string ip, mac;
    GetHostIdentity(&ip, &mac);
    m_monitor.SeatAddress(MacAddressText(mac), ip);
    return BuildPortalAddress(m_config.serverUrl, ip, mac, m_identity.Held());
}

void CMORAVEL_PLAYERDlg::NavigatePortal() {
    // Without a browser control nothing can be opened, so the log must not
    // name an address as opened (start-up skips the call for the same reason).
    if (!m_web.GetSafeHwnd()) return;
    const std::u16string url = PortalAddress();
    WriteLog(url);
    OpenPortal(url);
}

void CMORAVEL_PLAYERDlg::OpenPortal(const std::u16string& url) {
    if (!m_web.GetSafeHwnd()) return;
    // Before the call: the control may report the load's end from inside it.
    m_portalRecovery.Opening(url);
    m_web.Navigate(url, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace nilo
