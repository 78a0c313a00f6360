/*
 * Builds the kiosk's settings by giving each value a default first and then letting the INI files
 * replace it. The small readers pass the value they are handed as the profile call's default, so
 * ReadConfiguration must set a computed default before it reads the key. The server address is
 * settled in two steps: url_num picks a built-in one, and a non-empty server_url then replaces it.
 * No state is kept between calls.
 */
#include "app/configuration.h"

#include "common/event_log.h"
#include "common/module_paths.h"
#include "common/wide_text.h"
#include "platform/machine.h"
#include "platform/profile.h"

#include <algorithm>
#include <vector>

namespace nilo {

namespace {
constexpr DWORD kIniBufferCapacity = 4096;
constexpr DWORD kServerUrlCapacity = 128;
constexpr int64_t kLongestTimerPeriod = 0x7FFFFFFF;  // the window timer's upper limit, in ms
const std::u16string kSection = u"CONFIG";
}  // namespace

void ReadIniInt(const std::u16string& section, const std::u16string& key, const std::u16string& file, int& value) {
    std::vector<char16_t> buffer(kIniBufferCapacity);
    // The current number travels as decimal text, so a default and a value from the file go
    // through the same parse.
    GetPrivateProfileStringW(section, key, DecimalText(value), buffer.data(), kIniBufferCapacity, file);
    value = ParseDecimal(buffer.data());
}

void ReadIniString(const std::u16string& section, const std::u16string& key, const std::u16string& file,
                   std::u16string& value) {
    std::vector<char16_t> buffer(kIniBufferCapacity);
    GetPrivateProfileStringW(section, key, value, buffer.data(), kIniBufferCapacity, file);
    value = buffer.data();
}

void ReadIniStringBuffer(const std::u16string& section, const std::u16string& key, char16_t* buffer,
                         DWORD capacity, const std::u16string& file) {
    if (!buffer || capacity == 0) return;
    // Ends the text inside the buffer, so that building defaultText cannot read past capacity.
    buffer[capacity - 1] = 0;
    // A separate copy, because the call below writes its result into the buffer the default came
    // from.
    const std::u16string defaultText(buffer);
    GetPrivateProfileStringW(section, key, defaultText, buffer, capacity, file);
}

std::u16string DefaultServerUrl(int urlNum) {
    // Any number but 1 selects the second host, including the 0 that an absent url_num leaves.
    return std::u16string(u"http://") + (urlNum == 1 ? NILO_SERVER_HOST_1 : NILO_SERVER_HOST_2) + u":5560/authsvl";
}

UINT RecertifyPeriod(int certifyInterval) {
    // Zero or negative seconds would make the timer fire as fast as it can.
    int64_t milliseconds = int64_t(std::max(certifyInterval, 1)) * 1000;
    return UINT(std::min(milliseconds, kLongestTimerPeriod));
}

int DefaultPageMemoryLimit() {
    constexpr uint64_t kMiB = 1024 * 1024, kLeast = 512, kMost = 0x7FFFFFFF;
    MEMORYSTATUSEX memory;
    if (!GlobalMemoryStatusEx(&memory)) return int(kLeast);
    // 8 GiB gives 2048, while 1 GiB gives 256 and is raised to 512; the upper bound keeps the cast
    // to int in range.
    return int(std::min(std::max(memory.ullTotalPhys / 4 / kMiB, kLeast), kMost));
}

KioskConfiguration ReadConfiguration(const std::u16string& folder) {
    const std::u16string configIni = folder + u"config.ini";
    const std::u16string configUrlIni = folder + u"config_url.ini";
    KioskConfiguration config;

    ReadIniInt(kSection, u"url_num", configUrlIni, config.urlNum);
    config.serverUrl = DefaultServerUrl(config.urlNum);

    ReadIniInt(kSection, u"show_minimize", configIni, config.showMinimize);
    ReadIniInt(kSection, u"show_close", configIni, config.showClose);
    ReadIniInt(kSection, u"enable_log", configIni, config.enableLog);
    ReadIniInt(kSection, u"enable_closekey", configIni, config.enableCloseKey);
    ReadIniInt(kSection, u"certify_type", configIni, config.certifyType);
    ReadIniInt(kSection, u"certify_interval", configIni, config.certifyInterval);
    config.certifyFilePath = u"C:\\connect_certify.txt";
    ReadIniString(kSection, u"certify_file_path", configIni, config.certifyFilePath);
    ReadIniInt(kSection, u"reset_idle_minutes", configIni, config.resetIdleMinutes);
    // Set before the read, so that only an explicit 0 in the file yields 0.
    config.pageMemoryLimitMb = DefaultPageMemoryLimit();
    ReadIniInt(kSection, u"page_memory_limit_mb", configIni, config.pageMemoryLimitMb);
    ReadIniString(kSection, u"metrics_file", configIni, config.metricsFile);
    ReadIniString(kSection, u"audio_device", configIni, config.audioDevice);
    ReadIniString(kSection, u"allowed_sites", configIni, config.allowedSites);
    ReadIniString(kSection, u"blocked_sites", configIni, config.blockedSites);

    // The server address has the room of a short buffer: a longer one is cut.
    char16_t serverUrl[kServerUrlCapacity] = {};
    ReadIniStringBuffer(kSection, u"server_url", serverUrl, kServerUrlCapacity, configIni);
    // The buffer starts zeroed, so an absent key leaves it empty and the url_num address stands.
    // At most 127 characters fit before the terminator.
    if (serverUrl[0] != 0) config.serverUrl = serverUrl;
    return config;
}

}  // namespace nilo
