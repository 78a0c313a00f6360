// The clocks over the Windows calls.
#include "platform/clock.h"

#include "platform/win32/windows_api.h"

namespace nilo {

SYSTEMTIME GetLocalTime() {
    ::SYSTEMTIME st{};
    ::GetLocalTime(&st);
    // The portable SYSTEMTIME is a type of its own, so the fields are carried over one by one.
    SYSTEMTIME t;
    t.wYear = st.wYear, t.wMonth = st.wMonth, t.wDayOfWeek = st.wDayOfWeek, t.wDay = st.wDay;
    t.wHour = st.wHour, t.wMinute = st.wMinute, t.wSecond = st.wSecond, t.wMilliseconds = st.wMilliseconds;
    return t;
}

// The count is in milliseconds and wraps to 0 after about 49.7 days.
DWORD GetTickCount() { return DWORD(::GetTickCount()); }

void GetSystemTimeAsFileTime(FILETIME* time) {
    // A null pointer is accepted and nothing is written.
    if (!time) return;
    ::FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    time->dwLowDateTime = DWORD(now.dwLowDateTime);
    time->dwHighDateTime = DWORD(now.dwHighDateTime);
}

}  // namespace nilo
