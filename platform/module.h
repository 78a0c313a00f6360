// The running program's own file.
#pragma once
#include "platform/wintypes.h"

#include <cstddef>
#include <string>

namespace nilo {

// The running executable's full path, cut to capacity - 1 characters as the
// Windows call cuts it into a buffer of that many characters.
std::u16string GetModuleFileName(size_t capacity);

// The folder the system shows the program's settings files in when it keeps
// them away from the program's folder, with its trailing backslash; empty
// where they are beside the program.
std::u16string GetSettingsFolderElsewhere();

}  // namespace nilo
