// The running program's own file.
#pragma once
#include "platform/wintypes.h"

#include <cstddef>
#include <string>

namespace nilo {

// The running executable's full path, cut to capacity - 1 characters as the
// Windows call cuts it into a buffer of that many characters.
std::u16string GetModuleFileName(size_t capacity);

}  // namespace nilo
