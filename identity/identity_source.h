// The seat's identity as its configured source gives it (certify_type 1 the
// certification file, 2 the registry, anything else none): read at start,
// read again at every tick of TIMER_RECERTIFY, remembered, compared with what
// the seat held before, and sent in the portal address.
#pragma once
#include "identity/portal_address.h"

#include <optional>
#include <string>

namespace nilo {

// The portal address the seat opens, and the adapter it names.
struct SeatAddress {
    std::u16string portal;
    std::u16string mac;  // as the portal takes it, in upper case
    std::u16string ip;
};

class IdentitySource {
public:
    // Forgets what it held; the next read comes from this source, and the
    // address goes to serverUrl.
    void Configure(int certifyType, const std::u16string& certifyFilePath, const std::u16string& serverUrl);
    // Start-up: configured as above and the source read once, as a tick
    // reads it. The adapter is read with each address, not here.
    void Start(int certifyType, const std::u16string& certifyFilePath, const std::u16string& serverUrl);
    bool HasSource() const { return m_held.certifyType == 1 || m_held.certifyType == 2; }
    // What the seat holds now, as the portal address sends it.
    SeatIdentity& Held() { return m_held; }
    const SeatIdentity& Held() const { return m_held; }

    // The certification file read against the id held: true when it changed
    // the fields (another id, or all empty for a file that cannot be opened),
    // false when not (the same id, or the file held by its writer).
    bool ReadCertifyFile();
    // PCName and PCNo read afresh: both emptied first, each set when read.
    // GetStringFromRegistry's result.
    DWORD ReadRegistry();

    // The portal address with the identity held, the seat's adapter read now.
    SeatAddress Address() const;

    // One tick of re-certification: what the seat does about it, and where
    // the portal opens again when it must.
    enum class Change {
        None,        // the same identity
        Again,       // the source tells the same identity again (an unreadable file): the portal opens again
        NewVisitor,  // another identity: a new visitor
    };
    struct Recertified {
        Change change = Change::None;
        std::optional<SeatAddress> address;  // unless None
    };
    Recertified Recertify();

private:
    SeatIdentity m_held;
    std::u16string m_strCertifyFilePath;
    std::u16string m_serverUrl;
};

}  // namespace nilo
