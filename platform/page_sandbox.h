// Whether the browser's pages run in the engine's own sandbox on this seat.
#pragma once
#include <string>

namespace nilo {

// Why pages run outside the engine's sandbox here, such as "bubblewrap cannot
// start"; empty where they run in it, or where the engine has none of its own.
std::u16string PageSandboxOff();

}  // namespace nilo
