/*
 * Tells a 64-bit Windows by two facts that must both hold, the system's version and its native
 * processor. Both public functions read the facts afresh on each call and apply the same tests;
 * they differ in logging and return type.
 */
#include "common/windows_bitness.h"

#include "common/event_log.h"
#include "common/wide_text.h"
#include "platform/machine.h"

namespace nilo {

namespace {
// The defaults stand when the version cannot be read, and version 0.0 counts as not 64-bit.
struct SystemFacts {
    DWORD major = 0, minor = 0;
    WORD architecture = PROCESSOR_ARCHITECTURE_INTEL;
};

SystemFacts ReadSystemFacts() {
    SystemFacts facts;
    OSVERSIONINFOW version;
    version.dwOSVersionInfoSize = 276;
    if (GetVersionExW(&version)) facts.major = version.dwMajorVersion, facts.minor = version.dwMinorVersion;
    // GetSystemInfo tells a 32-bit process on 64-bit Windows of an x86 processor, so the native
    // call is preferred wherever it exists.
    SYSTEM_INFO info;
    if (GetNativeSystemInfoFn native = FindGetNativeSystemInfo()) native(&info);
    else GetSystemInfo(&info);
    facts.architecture = info.wProcessorArchitecture;
    return facts;
}

// 5.1 fails and 5.2 passes; from 6 on the minor number does not matter.
bool IsVersionWith64BitEditions(const SystemFacts& f) { return f.major >= 6 || (f.major == 5 && f.minor == 2); }

bool Is64BitArchitecture(const SystemFacts& f) {
    return f.architecture == PROCESSOR_ARCHITECTURE_IA64 || f.architecture == PROCESSOR_ARCHITECTURE_AMD64;
}
}  // namespace

bool IsWindows64Bit() {
    SystemFacts facts = ReadSystemFacts();
    return IsVersionWith64BitEditions(facts) && Is64BitArchitecture(facts);
}

int Is64bitSystem() {
    SystemFacts facts = ReadSystemFacts();
    WriteLog(u"[Is64bitSystem()] OS Version = major(" + DecimalText(facts.major) + u").minor(" +
             DecimalText(facts.minor) + u")");
    int result = 0;
    if (IsVersionWith64BitEditions(facts) && Is64BitArchitecture(facts)) {
        WriteLog(u"[Is64bitSystem()] PROCESSOR_ARCHITECTURE_IA64 == si.wProcessorArchitecture");
        result = 1;
    }
    WriteLog(u"[Is64bitSystem()] ret = " + DecimalText(result));
    return result;
}

}  // namespace nilo
