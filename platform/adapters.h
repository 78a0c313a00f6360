// The machine's network adapters, as IP Helper's GetAdaptersInfo lays them out.
#pragma once
#include "platform/wintypes.h"

#include <cstdint>
#include <string>

namespace nilo {

constexpr int MAX_ADAPTER_NAME_LENGTH = 256;
constexpr int MAX_ADAPTER_DESCRIPTION_LENGTH = 128;
constexpr int MAX_ADAPTER_ADDRESS_LENGTH = 8;

struct IP_ADDR_STRING {
    IP_ADDR_STRING* Next;
    char IpAddress[16];
    char IpMask[16];
    DWORD Context;
};

// One adapter record as GetAdaptersInfo lays it out.
struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    IP_ADDR_STRING* CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    int64_t LeaseObtained;
    int64_t LeaseExpires;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(IP_ADAPTER_INFO) == 648, "the 32-bit adapter record is 648 bytes");
#endif

// GetAdaptersInfo: fills buffer with the chained records when *size is large
// enough (ERROR_SUCCESS); otherwise writes the size needed to *size and gives
// ERROR_BUFFER_OVERFLOW. ERROR_NO_DATA when the system has no adapter.
ULONG GetAdaptersInfo(IP_ADAPTER_INFO* buffer, ULONG* size);

// Lays out adapter records in a caller's buffer, for backends: each record
// gets its hardware address and first IPv4 address text, chained by Next.
struct AdapterSpec {
    std::string name;
    std::basic_string<BYTE> address;  // hardware address bytes, any length up to 8
    std::string ip;                   // dotted text of the first IPv4 address
    DWORD index = 0;
};
ULONG LayOutAdapters(const AdapterSpec* adapters, size_t count, IP_ADAPTER_INFO* buffer, ULONG* size);

}  // namespace nilo
