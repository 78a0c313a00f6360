#include "identity/identity_source.h"

#include "identity/certification.h"
#include "identity/host_identity.h"

#include <optional>
#include <tuple>

namespace nilo {

namespace {
auto Fields(const SeatIdentity& s) {
    return std::tie(s.certify.lTime, s.certify.id, s.certify.gender, s.certify.age, s.pcName, s.pcNo);
}
}  // namespace

void IdentitySource::Configure(int certifyType, const std::u16string& certifyFilePath,
                               const std::u16string& serverUrl) {
    m_held = SeatIdentity{};
    m_held.certifyType = certifyType;
    m_strCertifyFilePath = certifyFilePath;
    m_serverUrl = serverUrl;
}

bool IdentitySource::ReadCertifyFile() {
    const std::optional<CertifyFields> changed = ReadCertifyChange(m_strCertifyFilePath, m_held.certify.id);
    if (!changed) return false;
    m_held.certify = *changed;
    return true;
}

DWORD IdentitySource::ReadRegistry() {
    m_held.pcName.clear();
    m_held.pcNo.clear();
    return GetStringFromRegistry(m_held.pcName, m_held.pcNo);
}

void IdentitySource::Start(int certifyType, const std::u16string& certifyFilePath, const std::u16string& serverUrl) {
    Configure(certifyType, certifyFilePath, serverUrl);
    if (certifyType == 1) ReadCertifyFile();
    else if (certifyType == 2) ReadRegistry();
}

SeatAddress IdentitySource::Address() const {
    // Without a usable adapter both parameters go empty.
    std::u16string ip, mac;
    GetHostIdentity(&ip, &mac);
    return {BuildPortalAddress(m_serverUrl, ip, mac, m_held), MacAddressText(mac), ip};
}

// A certification file that cannot be read counts as a change at every
// tick, but only other values than the seat held are a new visitor. The
// registry's values are a change when they differ.
IdentitySource::Recertified IdentitySource::Recertify() {
    const SeatIdentity before = m_held;
    bool changed = false;
    if (m_held.certifyType == 1) {
        changed = ReadCertifyFile();
    } else if (m_held.certifyType == 2) {
        ReadRegistry();
        changed = m_held.pcName != before.pcName || m_held.pcNo != before.pcNo;
    }
    if (!changed) return {};
    return {Fields(m_held) == Fields(before) ? Change::Again : Change::NewVisitor, Address()};
}

}  // namespace nilo
