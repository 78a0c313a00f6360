// The portal address carries whatever the seat's identity sources hold, and
// the adapter list the system gives: any of it must make one well-formed
// address with the seat's parameters in their order.
#include "common/wide_text.h"
#include "identity/host_identity.h"
#include "identity/portal_address.h"
#include "tests/fuzz/fuzz_support.h"
#include "platform/adapters.h"
#include "platform/code_page.h"

using namespace nilo;

namespace {

// "001a2b3c4d5e 10.0.0.7": hex digits of the hardware address (up to eight
// bytes), a blank, the address text as the adapter list gives it.
AdapterSpec ParseAdapter(const std::string& line, DWORD index) {
    AdapterSpec adapter{"eth" + std::to_string(index), {}, {}, index};
    const size_t blank = line.find(' ');
    const std::string hex = line.substr(0, blank);
    for (size_t i = 0; i + 1 < hex.size() && adapter.address.size() < 8; i += 2)
        adapter.address.push_back(BYTE(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    if (blank != std::string::npos) adapter.ip = line.substr(blank + 1);
    return adapter;
}

bool IsUpperHex(const std::u16string& text) {
    for (char16_t c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
    return true;
}

}  // namespace

// Input lines: server address, certify type, ltime, id, gender, age, PC name,
// PC number, then one adapter per line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool seat = (fuzz::ResetSeat(), true);
    (void)seat;
    std::vector<std::string> lines = fuzz::Lines(data, size);
    lines.resize(std::max<size_t>(lines.size(), 8));
    std::vector<AdapterSpec> adapters;
    for (size_t i = 8; i < lines.size() && adapters.size() < 16; ++i) adapters.push_back(ParseAdapter(lines[i], DWORD(i)));
    headless::SetAdapterLists({adapters});

    const std::u16string server = FromUtf8(lines[0]);
    SeatIdentity identity;
    identity.certifyType = ParseDecimal(FromUtf8(lines[1]));
    identity.certify = {FromUtf8(lines[2]), FromUtf8(lines[3]), FromUtf8(lines[4]), FromUtf8(lines[5])};
    identity.pcName = FromUtf8(lines[6]);
    identity.pcNo = FromUtf8(lines[7]);

    std::u16string ip, mac;
    const int found = GetHostIdentity(&ip, &mac);
    FUZZ_CHECK(found == 1 || (ip.empty() && mac.empty()));
    const std::u16string url = BuildPortalAddress(server, ip, mac, identity);

    const std::u16string head = server + u"?macaddr=";
    FUZZ_CHECK(url.compare(0, head.size(), head) == 0);
    const size_t ipAt = url.find(u"&ipaddr=", head.size());
    FUZZ_CHECK(ipAt != std::u16string::npos);
    const std::u16string sentMac = url.substr(head.size(), ipAt - head.size());
    FUZZ_CHECK((sentMac.size() == 12 || sentMac.empty()) && IsUpperHex(sentMac));

    const CertifyFields& f = identity.certify;
    std::u16string tail;
    if (identity.certifyType == 1)
        tail = u"&ltime=" + f.lTime + u"&id=" + f.id + u"&gender=" + f.gender + u"&age=" + f.age + u"&atype=1";
    else if (identity.certifyType == 2)
        tail = u"&pcname=" + identity.pcName + u"&pcno=" + identity.pcNo + u"&atype=2";
    else
        tail = u"&atype=" + DecimalText(identity.certifyType);
    FUZZ_CHECK(url.size() >= ipAt + tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0);
    return 0;
}
