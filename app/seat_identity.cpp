// The seat's identity in the portal address, and its re-certification.
#include "app/MORAVEL_PLAYERDlg.h"
#include "app/configuration.h"
#include "common/event_log.h"
#include "identity/certification.h"
#include "identity/host_identity.h"
#include "identity/portal_address.h"

#include <algorithm>
#include <iterator>

namespace nilo {

void CMORAVEL_PLAYERDlg::StartRecertification() {
    if (m_nCertifyType == 1) ReadCertifyFile();
    else if (m_nCertifyType == 2) ReadRegistryIdentity();
    else return;
    SetTimer(TIMER_RECERTIFY, RecertifyPeriod(m_nCertifyInterval), nullptr);
}

int CMORAVEL_PLAYERDlg::ReadCertifyFile() {
    const std::optional<CertifyFields> changed = ReadCertifyChange(m_strCertifyFilePath, m_strId);
    if (!changed) return 0;
    m_strLTime = changed->lTime;
    m_strId = changed->id;
    m_strGender = changed->gender;
    m_strAge = changed->age;
    return 1;
}

DWORD CMORAVEL_PLAYERDlg::ReadRegistryIdentity() {
    m_strPcName.clear();
    m_strPcNo.clear();
    return GetStringFromRegistry(m_strPcName, m_strPcNo);
}

// TIMER_RECERTIFY: a changed identity closes the player and opens the portal
// again with the new identity. A certification file that cannot be read
// counts as a change at every tick, but only other values than the seat
// held are a new visitor.
void CMORAVEL_PLAYERDlg::Recertify() {
    const std::u16string before[] = {m_strLTime, m_strId, m_strGender, m_strAge, m_strPcName, m_strPcNo};
    bool changed = false;
    if (m_nCertifyType == 1) {
        changed = ReadCertifyFile() == 1;
    } else if (m_nCertifyType == 2) {
        ReadRegistryIdentity();
        changed = m_strPcName != before[4] || m_strPcNo != before[5];
    }
    if (!changed) return;
    const std::u16string after[] = {m_strLTime, m_strId, m_strGender, m_strAge, m_strPcName, m_strPcNo};
    if (!std::equal(std::begin(before), std::end(before), std::begin(after))) {
        EndVisitorSession(NewIdentityReason());
        return;
    }
    HidePlayer();
    NavigatePortal();
}

std::u16string CMORAVEL_PLAYERDlg::PortalAddress() {
    // Without a usable adapter both parameters go empty.
    std::u16string ip, mac;
    GetHostIdentity(&ip, &mac);
    m_monitor.SeatAddress(MacAddressText(mac), ip);
    SeatIdentity seat;
    seat.certifyType = m_nCertifyType;
    seat.certify = {m_strLTime, m_strId, m_strGender, m_strAge};
    seat.pcName = m_strPcName;
    seat.pcNo = m_strPcNo;
    return BuildPortalAddress(m_strServerUrl, ip, mac, seat);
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
