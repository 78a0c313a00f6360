// The local wall-clock time, and the tick count of the monotonic clock.
#include "platform/clock.h"

#include <ctime>

namespace nilo {

SYSTEMTIME GetLocalTime() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    SYSTEMTIME st;
    if (!::localtime_r(&now.tv_sec, &local)) return st;
    st.wYear = WORD(local.tm_year + 1900);
    st.wMonth = WORD(local.tm_mon + 1);
    st.wDayOfWeek = WORD(local.tm_wday);  // 0 is Sunday on both sides
    st.wDay = WORD(local.tm_mday);
    st.wHour = WORD(local.tm_hour);
    st.wMinute = WORD(local.tm_min);
    // A leap second shows as 59, as Windows has no second 60.
    st.wSecond = WORD(local.tm_sec > 59 ? 59 : local.tm_sec);
    st.wMilliseconds = WORD(now.tv_nsec / 1000000);
    return st;
}

DWORD GetTickCount() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Cut to 32 bits as Windows' count is: it wraps.
    return DWORD(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

void GetSystemTimeAsFileTime(FILETIME* time) {
    if (!time) return;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // From 1970 to the intervals since 1601 that Windows counts.
    constexpr uint64_t kEpochDifference = 116444736000000000ull;
    const uint64_t intervals = kEpochDifference + uint64_t(now.tv_sec) * 10000000ull + uint64_t(now.tv_nsec) / 100;
    time->dwLowDateTime = DWORD(intervals & 0xFFFFFFFFu);
    time->dwHighDateTime = DWORD(intervals >> 32);
}

}  // namespace nilo
