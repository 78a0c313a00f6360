#include "identity/identity_source.h"

#include "identity/certification.h"

#include <optional>
#include <tuple>

namespace nilo {

namespace {
auto Fields(const SeatIdentity& s) {
    return std::tie(s.certify.lTime, s.certify.id, s.certify.gender, s.certify.age, s.pcName, s.pcNo);
}
}  // namespace

void IdentitySource::Configure(int certifyType, const std::u16string& certifyFilePath) {
    m_held = SeatIdentity{};
    m_held.certifyType = certifyType;
    m_strCertifyFilePath = certifyFilePath;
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

void IdentitySource::Read() {
    if (m_held.certifyType == 1) ReadCertifyFile();
    else if (m_held.certifyType == 2) ReadRegistry();
}

// A certification file that cannot be read counts as a change at every
// tick, but only other values than the seat held are a new visitor. The
// registry's values are a change when they differ.
IdentitySource::Change IdentitySource::Recertify() {
    const SeatIdentity before = m_held;
    bool changed = false;
    if (m_held.certifyType == 1) {
        changed = ReadCertifyFile();
    } else if (m_held.certifyType == 2) {
        ReadRegistry();
        changed = m_held.pcName != before.pcName || m_held.pcNo != before.pcNo;
    }
    if (!changed) return Change::None;
    return Fields(m_held) == Fields(before) ? Change::Again : Change::NewVisitor;
}

}  // namespace nilo
