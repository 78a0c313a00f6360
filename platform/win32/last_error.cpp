// The thread's last error, the system's own.
#include "platform/last_error.h"

#include "platform/win32/windows_api.h"

namespace nilo {

DWORD GetLastError() { return DWORD(::GetLastError()); }
void SetLastError(DWORD code) { ::SetLastError(code); }

}  // namespace nilo
