// The headless machine's clocks: the local time the test sets, and the
// virtual clock that the test moves on.
#include "platform/headless/state.h"
#include "platform/clock.h"

namespace nilo {

namespace headless {

void SetLocalTime(const SYSTEMTIME& time) { TheState().localTime = time; }

}  // namespace headless

using headless::TheState;

SYSTEMTIME GetLocalTime() { return TheState().localTime; }

DWORD GetTickCount() { return DWORD(TheState().now); }

void GetSystemTimeAsFileTime(FILETIME* time) {
    if (!time) return;
    // The machine's clock runs with the virtual one.
    const uint64_t intervals = TheState().systemTime + TheState().now * 10000;
    time->dwLowDateTime = DWORD(intervals & 0xFFFFFFFFu);
    time->dwHighDateTime = DWORD(intervals >> 32);
}

}  // namespace nilo
