// Where the program lies: the files it reads and writes sit beside it.
#pragma once
#include <string>

namespace nilo {

// The executable's folder with its trailing backslash; empty for a path
// without a backslash.
std::u16string GetModuleFolder();
// The executable's file name, such as "Nilo-VOD.exe".
std::u16string GetExecutableName();

}  // namespace nilo
