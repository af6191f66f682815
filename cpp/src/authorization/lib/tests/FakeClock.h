#pragma once
// A wall clock that only moves when the test moves it.
#include <ace/Time_Value.h>

#include "WallClock.h"

namespace authtest {

class FakeClock {
public:
    // An arbitrary moment with a microsecond part, so rounding would show.
    ACE_Time_Value now{1700000000, 250000};

    WallClock clock()
    {
        return [this] { return now; };
    }
    void advance(time_t seconds, suseconds_t microseconds = 0) { now += ACE_Time_Value(seconds, microseconds); }
};

} // namespace authtest
