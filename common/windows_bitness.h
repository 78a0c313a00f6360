// What the seat's operating system is: the registry readers of the identity
// and of the browser's version look in the 64-bit view on a 64-bit Windows.
#pragma once

namespace nilo {

// 1 on a 64-bit Windows (version 5.2 or later on an IA64 or AMD64 processor),
// else 0; logs what it found.
int Is64bitSystem();

// The same test without logging: the operating system's version and the
// native processor architecture.
bool IsWindows64Bit();

}  // namespace nilo
