// Registry data as the program reads it into text.
#pragma once
#include "platform/registry.h"

#include <string>

namespace nilo {

// The text of a registry value: the string up to its first terminator for
// the string types, "%d" of the first four bytes (little-endian, signed) for
// every other type.
std::u16string RegistryValueText(DWORD type, const BYTE* data, DWORD size);

}  // namespace nilo
