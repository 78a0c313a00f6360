/*
 * Joins the seat's address, adapter and identity texts into one URL as they stand, spelling the
 * MAC through the same helper IdentitySource::Address uses for SeatAddress.
 */
#include "identity/portal_address.h"

#include "common/wide_text.h"

namespace nilo {

std::u16string MacAddressText(std::u16string mac) {
    // Only a to f shift, so 0a1b becomes 0A1B; a second pass changes nothing.
    for (auto& c : mac)
        if (c >= u'a' && c <= u'f') c = char16_t(c - u'a' + u'A');
    return mac;
}

std::u16string BuildPortalAddress(const std::u16string& serverUrl, const std::u16string& ip, std::u16string mac,
                                  const SeatIdentity& seat) {
    mac = MacAddressText(mac);
    std::u16string url = serverUrl + u"?macaddr=" + mac + u"&ipaddr=" + ip;
    const CertifyFields& f = seat.certify;
    // Empty fields keep their parameter names: an unopenable certification file gives
    // &ltime=&id=&gender=&age=&atype=1.
    if (seat.certifyType == 1)
        url += u"&ltime=" + f.lTime + u"&id=" + f.id + u"&gender=" + f.gender + u"&age=" + f.age + u"&atype=1";
    else if (seat.certifyType == 2)
        url += u"&pcname=" + seat.pcName + u"&pcno=" + seat.pcNo + u"&atype=2";
    else
        url += u"&atype=" + DecimalText(seat.certifyType);
    return url;
}

}  // namespace nilo
