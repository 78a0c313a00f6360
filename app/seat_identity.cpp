// The seat's identity in the portal address, and its re-certification.
#include "app/MORAVEL_PLAYERDlg.h"
#include "app/configuration.h"
#include "common/event_log.h"

namespace nilo {

void CMORAVEL_PLAYERDlg::StartRecertification() {
    if (!m_identity.HasSource()) return;
    m_identity.Read();
    SetTimer(TIMER_RECERTIFY, RecertifyPeriod(m_config.certifyInterval), nullptr);
}

// TIMER_RECERTIFY: a changed identity closes the player and opens the portal
// again with the new identity; another visitor's is the end of a session.
void CMORAVEL_PLAYERDlg::Recertify() {
    const IdentitySource::Recertified look = m_identity.Recertify();
    switch (look.change) {
    case IdentitySource::Change::NewVisitor:
        EndVisitorSession(NewIdentityReason(), *look.address);
        break;
    case IdentitySource::Change::Again:
        HidePlayer();
        NavigatePortal(*look.address);
        break;
    case IdentitySource::Change::None:
        break;
    }
}

void CMORAVEL_PLAYERDlg::NavigatePortal() {
    // Without a browser control nothing can be opened, so the log must not
    // name an address as opened (start-up skips the call for the same reason).
    if (!m_web.GetSafeHwnd()) return;
    NavigatePortal(m_identity.Address());
}

void CMORAVEL_PLAYERDlg::NavigatePortal(const SeatAddress& address) {
    if (!m_web.GetSafeHwnd()) return;
    WriteLog(address.portal);
    OpenPortal(address);
}

void CMORAVEL_PLAYERDlg::OpenPortal(const SeatAddress& address) {
    // Staff see the adapter the seat last named to the portal.
    m_monitor.SeatAddress(address.mac, address.ip);
    if (!m_web.GetSafeHwnd()) return;
    // Before the call: the control may report the load's end from inside it.
    m_portalRecovery.Opening(address.portal);
    m_web.Navigate(address.portal, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace nilo
