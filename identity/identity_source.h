// The seat's identity as its configured source gives it (certify_type 1 the
// certification file, 2 the registry, anything else none): read at start,
// read again at every tick of TIMER_RECERTIFY, remembered, and compared with
// what the seat held before.
#pragma once
#include "identity/portal_address.h"

#include <string>

namespace nilo {

class IdentitySource {
public:
    // Forgets what it held; the next read comes from this source.
    void Configure(int certifyType, const std::u16string& certifyFilePath);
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
    // The first read, at start.
    void Read();

    // One tick of re-certification: what the seat does about it.
    enum class Change {
        None,        // the same identity
        Again,       // the source tells the same identity again (an unreadable file): the portal opens again
        NewVisitor,  // another identity: a new visitor
    };
    Change Recertify();

private:
    SeatIdentity m_held;
    std::u16string m_strCertifyFilePath;
};

}  // namespace nilo
