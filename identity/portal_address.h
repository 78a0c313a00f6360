// The portal address: the authentication servlet's URL with the seat's
// identity in its query string.
#pragma once
#include "identity/certification.h"

#include <string>

namespace nilo {

// Who sits at the seat, as the configured source tells it.
struct SeatIdentity {
    int certifyType = 0;  // 0 none, 1 certification file, 2 registry
    CertifyFields certify;
    std::u16string pcName, pcNo;
};

// The MAC address as the portal takes it: its hexadecimal letters in upper case.
std::u16string MacAddressText(std::u16string mac);

// serverUrl + "?macaddr=" (mac in upper case) + "&ipaddr=" + ip, then the
// fields of the seat's source, and atype last.
std::u16string BuildPortalAddress(const std::u16string& serverUrl, const std::u16string& ip, std::u16string mac,
                                  const SeatIdentity& seat);

}  // namespace nilo
