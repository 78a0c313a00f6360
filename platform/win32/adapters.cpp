// The adapter list over the IP Helper DLL.
#include "platform/adapters.h"

#include "platform/win32/windows_api.h"

#include <iphlpapi.h>

#include <cstddef>
#include <cstdint>

namespace nilo {

// Our adapter record is laid out as the IP Helper DLL writes it (MinGW's
// own 32-bit declaration has a 32-bit time_t and is shorter), so the list
// query writes straight into the caller's buffer and its Next pointers stay
// valid.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(IP_ADAPTER_INFO, AddressLength) == 400, "AddressLength");
static_assert(offsetof(IP_ADAPTER_INFO, Address) == 404, "Address");
static_assert(offsetof(IP_ADAPTER_INFO, IpAddressList) == 428, "IpAddressList");
static_assert(offsetof(IP_ADAPTER_INFO, LeaseObtained) == 632, "LeaseObtained");
static_assert(sizeof(IP_ADDR_STRING) == 40, "address record");
#else
static_assert(sizeof(IP_ADAPTER_INFO) == sizeof(::IP_ADAPTER_INFO), "adapter record");
static_assert(offsetof(IP_ADAPTER_INFO, Address) == offsetof(::IP_ADAPTER_INFO, Address), "Address");
static_assert(offsetof(IP_ADAPTER_INFO, IpAddressList) == offsetof(::IP_ADAPTER_INFO, IpAddressList), "IpAddressList");
static_assert(offsetof(IP_ADAPTER_INFO, LeaseExpires) == offsetof(::IP_ADAPTER_INFO, LeaseExpires), "LeaseExpires");
#endif

ULONG GetAdaptersInfo(IP_ADAPTER_INFO* buffer, ULONG* size) {
    if (!size) return ULONG(ERROR_INVALID_PARAMETER);
    ::ULONG n = *size;
    ::ULONG result = ::GetAdaptersInfo(reinterpret_cast<::PIP_ADAPTER_INFO>(buffer), &n);
    *size = ULONG(n);
    return ULONG(result);
}

}  // namespace nilo
