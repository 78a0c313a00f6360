// The clocks: the local time of day, the time of day in UTC, and the
// milliseconds since the system started.
#pragma once
#include "platform/wintypes.h"

#include <cstdint>

namespace nilo {

struct SYSTEMTIME {
    WORD wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
    WORD wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};
SYSTEMTIME GetLocalTime();

// The time of day in Coordinated Universal Time: 100-nanosecond intervals
// since 1 January 1601.
struct FILETIME {
    DWORD dwLowDateTime = 0, dwHighDateTime = 0;
};
void GetSystemTimeAsFileTime(FILETIME* time);

// Milliseconds since the system started. It wraps after 49.7 days, so only
// the difference of two readings means anything.
DWORD GetTickCount();

}  // namespace nilo
