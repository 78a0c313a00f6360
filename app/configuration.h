// The two INI files beside the executable: config_url.ini chooses the
// server, config.ini sets the kiosk. They are read once, at start-up, and
// never written.
#pragma once
#include "platform/wintypes.h"

#include <string>

namespace nilo {

// The page process's memory ceiling when config.ini names none: a quarter of
// the machine's memory, at least 512 MiB, so that a page cannot starve the
// kiosk, the X server or the player of a seat with 4 GiB.
int DefaultPageMemoryLimit();

// What the two files say; every absent key keeps its default. Before they are
// read, the kiosk holds the values of a dialog just made.
struct KioskConfiguration {
    int urlNum = 0;
    std::u16string serverUrl;  // server_url, or the default server of url_num
    int showMinimize = 0;
    int showClose = 0;
    int enableLog = 0;
    int enableCloseKey = 0;
    int certifyType = 0;
    int certifyInterval = 10;
    std::u16string certifyFilePath;  // C:\connect_certify.txt when the file names none
    // Minutes without input after which a visitor's session ends; 0 never.
    int resetIdleMinutes = 10;
    // The page process's memory ceiling in MiB; 0 leaves the engine's own.
    // DefaultPageMemoryLimit() when the file names none.
    int pageMemoryLimitMb = 0;
    // Where the seat's metrics go for Prometheus; empty, nowhere.
    std::u16string metricsFile;
    // The device films play their sound on: an ALSA device, or "pulse:" and
    // a sound server's sink; empty, the system's.
    std::u16string audioDevice;
    // The web sites pages may show (host patterns, see SiteList), and those
    // they may not; both empty, any.
    std::u16string allowedSites;
    std::u16string blockedSites;
};

// Reads config_url.ini and config.ini in folder (a path that ends in a
// backslash, or empty).
KioskConfiguration ReadConfiguration(const std::u16string& folder);

// One integer key; the current value is the default, so an absent key
// leaves it unchanged.
void ReadIniInt(const std::u16string& section, const std::u16string& key, const std::u16string& file, int& value);
// One string key; the current value is the default.
void ReadIniString(const std::u16string& section, const std::u16string& key, const std::u16string& file,
                   std::u16string& value);
// One string key into a caller's buffer of capacity characters, whose current
// content is the default.
void ReadIniStringBuffer(const std::u16string& section, const std::u16string& key, char16_t* buffer,
                         DWORD capacity, const std::u16string& file);

// "http://" + host + ":5560/authsvl" for the server that url_num selects.
std::u16string DefaultServerUrl(int urlNum);

// The re-certification timer's period for certify_interval seconds: at least
// one second, at most the window timer's longest period.
UINT RecertifyPeriod(int certifyInterval);

}  // namespace nilo
