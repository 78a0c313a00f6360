// Lays out adapter records as GetAdaptersInfo returns them.
#include "platform/adapters.h"

#include <cstring>

namespace nilo {

// Writes the adapters into one caller-owned array of records linked through Next, once the array
// is known to be large enough; with a missing or short buffer it reports the needed size and
// writes no records.
ULONG LayOutAdapters(const AdapterSpec* adapters, size_t count, IP_ADAPTER_INFO* buffer, ULONG* size) {
    if (!size) return ULONG(ERROR_INVALID_PARAMETER);
    if (count == 0) return ULONG(ERROR_NO_DATA);
    const ULONG needed = ULONG(count * sizeof(IP_ADAPTER_INFO));
    if (!buffer || *size < needed) {
        *size = needed;
        return ULONG(ERROR_BUFFER_OVERFLOW);
    }
    // Zeroing comes first because each strncpy below stops one byte short of its field and adds no
    // terminator to a long name; the zeros supply it.
    std::memset(buffer, 0, needed);
    for (size_t i = 0; i < count; ++i) {
        IP_ADAPTER_INFO& rec = buffer[i];
        const AdapterSpec& a = adapters[i];
        // With two adapters, record 0 points at record 1 and record 1 ends the list with null.
        rec.Next = i + 1 < count ? &buffer[i + 1] : nullptr;
        rec.Index = a.index;
        std::strncpy(rec.AdapterName, a.name.c_str(), sizeof rec.AdapterName - 1);
        std::strncpy(rec.Description, a.name.c_str(), sizeof rec.Description - 1);
        rec.AddressLength = UINT(a.address.size() < MAX_ADAPTER_ADDRESS_LENGTH ? a.address.size() : MAX_ADAPTER_ADDRESS_LENGTH);
        std::memcpy(rec.Address, a.address.data(), rec.AddressLength);
        std::strncpy(rec.IpAddressList.IpAddress, a.ip.c_str(), sizeof rec.IpAddressList.IpAddress - 1);
        std::strncpy(rec.IpAddressList.IpMask, a.ip.empty() ? "" : "255.255.255.0", sizeof rec.IpAddressList.IpMask - 1);
        rec.CurrentIpAddress = &rec.IpAddressList;
    }
    *size = needed;
    return ULONG(ERROR_SUCCESS);
}

}  // namespace nilo
