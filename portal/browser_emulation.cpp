/*
 * Derives a browser emulation number from the installed Internet Explorer version and stores it in
 * the current user's registry under the executable's name. The version is read from the machine's
 * key by GetIEVersion, and the caller passes that text to ApplyBrowserEmulation, which converts
 * and writes it.
 */
#include "portal/browser_emulation.h"

#include "common/registry_text.h"
#include "common/windows_bitness.h"
#include "common/wide_text.h"
#include "platform/registry.h"

#include <vector>

namespace nilo {

namespace {
const std::u16string kIEKey = u"SOFTWARE\\Microsoft\\Internet Explorer";
const std::u16string kEmulationKey =
    u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
constexpr DWORD kDefaultEmulation = 7000;
}  // namespace

bool Is64bitSystemForIE() { return IsWindows64Bit(); }

std::u16string ReadIEVersionValue(const std::u16string& name) {
    CRegKey key;
    // On 64-bit Windows the flag selects the 64-bit registry view, which a 32-bit process would
    // otherwise be redirected away from.
    if (key.Open(HKEY_LOCAL_MACHINE, kIEKey, KEY_READ | (Is64bitSystemForIE() ? KEY_WOW64_64KEY : 0)) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    // The first query passes no buffer and only learns the size in bytes.
    if (key.QueryValue(name, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
    // Room for a terminator the stored text may lack.
    std::vector<BYTE> buffer(size_t(size) + 2, 0);
    DWORD type = 0;
    if (key.QueryValue(name, &type, buffer.data(), &size) != ERROR_SUCCESS) return {};
    return RegistryValueText(REG_SZ, buffer.data(), DWORD(buffer.size()));
}

std::u16string GetIEVersion() {
    // Internet Explorer 10 and later keep a 9.x number in "Version", so reading that first would
    // give 9000 where "svcVersion" gives 11000.
    std::u16string version = ReadIEVersionValue(u"svcVersion");
    return version.empty() ? ReadIEVersionValue(u"Version") : version;
}

DWORD BrowserEmulationNumber(const std::u16string& version) {
    size_t dot = version.find(u'.');
    // A dot must follow at least one character: "11.0.9600" goes on to give 11000, while "11" and
    // ".5" get the default.
    if (version.empty() || dot == std::u16string::npos || dot == 0) return kDefaultEmulation;
    // Computed wide, then kept within the 32-bit range the value holds.
    int64_t number = int64_t(ParseDecimal(version.substr(0, dot))) * 1000;
    // A major number of 3000000 would make 3000000000, which is cut to 2147483647.
    if (number > INT32_MAX) number = INT32_MAX;
    if (number < INT32_MIN) number = INT32_MIN;
    return DWORD(int32_t(number));
}

void ApplyBrowserEmulation(const std::u16string& executableName, const std::u16string& version) {
    WriteBrowserEmulationValue(executableName, BrowserEmulationNumber(version));
}

bool WriteBrowserEmulationValue(const std::u16string& name, DWORD number) {
    CRegKey key;
    if (key.Open(HKEY_CURRENT_USER, kEmulationKey, KEY_ALL_ACCESS | (Is64bitSystemForIE() ? KEY_WOW64_64KEY : 0)) !=
        ERROR_SUCCESS)
        return false;
    // REG_DWORD data is stored lowest byte first: 11000 is 0x2AF8, written as F8 2A 00 00.
    const BYTE data[4] = {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
    key.SetValue(name, REG_DWORD, data, sizeof data);
    return true;
}

}  // namespace nilo
