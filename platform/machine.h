// Facts of the machine: the operating system's version, the processor, the
// memory, and the texts of the system's error codes.
#pragma once
#include "platform/wintypes.h"

#include <cstdint>
#include <string>

namespace nilo {

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize = 276;
    DWORD dwMajorVersion = 0, dwMinorVersion = 0, dwBuildNumber = 0, dwPlatformId = 0;
};
BOOL GetVersionExW(OSVERSIONINFOW* info);

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture = 0;
};
void GetSystemInfo(SYSTEM_INFO* info);
// Looks up "GetNativeSystemInfo" in "kernel32.dll" as the kiosk does; null
// where the system lacks it.
using GetNativeSystemInfoFn = void (*)(SYSTEM_INFO*);
GetNativeSystemInfoFn FindGetNativeSystemInfo();

// GlobalMemoryStatusEx, the part the kiosk reads: the machine's physical memory.
struct MEMORYSTATUSEX {
    DWORD dwLength = sizeof(MEMORYSTATUSEX);
    uint64_t ullTotalPhys = 0;
};
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

// FormatMessageW for a system error or HRESULT in language langId; empty
// when the system has no text for it. The text keeps its line end.
std::u16string FormatSystemMessage(DWORD code, WORD langId);
// The English texts of the codes the page script bridge meets, for backends
// without a message catalogue of their own; empty for other codes.
std::u16string DefaultSystemMessage(DWORD code);

}  // namespace nilo
