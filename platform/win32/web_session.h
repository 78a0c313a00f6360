// What the hosted browser keeps of a visitor outside the control itself:
// WinINet holds cookies, HTTP authentication and the cache for the whole
// process, and the clipboard belongs to the seat. Only this backend and its
// tests include it, after windows_api.h.
#pragma once
#include "platform/win32/windows_api.h"

namespace nilo::win32 {

// From now on no cookie is written to disk, whatever its expiry says: every
// cookie lives in memory only, and ForgetWebSession ends them all. Called
// before the browser's first navigation.
void KeepCookiesInMemory();

// Ends the browser session (its cookies and HTTP authentication), deletes
// every cache entry (pages, cookies, visited addresses) and empties the
// clipboard, which owner opens.
void ForgetWebSession(HWND owner);

}  // namespace nilo::win32
