// The calling thread's last system error, as the system calls set it.
#pragma once
#include "platform/wintypes.h"



namespace nilo {

DWORD GetLastError();
void SetLastError(DWORD code);

}  // namespace nilo
