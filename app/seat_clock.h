// The seat's clock, and when its visitor last touched it: how the kiosk and
// its parts read the time, so that a test can move it.
#pragma once
#include "platform/wintypes.h"

namespace nilo {

class SeatClock {
public:
    virtual ~SeatClock() = default;
    // Milliseconds on a clock that wraps: only the difference of two readings means anything.
    virtual DWORD Now() const = 0;
    // The reading of Now at the seat's last keyboard or mouse input.
    virtual DWORD LastInput() const = 0;
};

}  // namespace nilo
