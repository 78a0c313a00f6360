// Where the program lies: the files it reads and writes sit beside it.
#pragma once
#include <string>

namespace nilo {

// The executable's folder with its trailing backslash; empty for a path
// without a backslash.
std::u16string GetModuleFolder();
// The folder of config.ini and config_url.ini, with its trailing backslash:
// the executable's, unless the system keeps the settings elsewhere.
std::u16string GetSettingsFolder();
// The executable's file name, such as "Nilo-VOD.exe".
std::u16string GetExecutableName();

}  // namespace nilo
