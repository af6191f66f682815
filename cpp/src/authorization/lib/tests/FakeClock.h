#pragma once
// A wall clock that only moves when the test moves it. Any thread may read
// or move it (a worker reads it while the test steps it).
#include <mutex>

#include <ace/Time_Value.h>

#include "WallClock.h"

namespace authtest {

class FakeClock {
public:
    ACE_Time_Value now() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }
    // Reads this clock, which must outlive it.
    WallClock clock() const
    {
        return [this] { return now(); };
    }
    void advance(time_t seconds, suseconds_t microseconds = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += ACE_Time_Value(seconds, microseconds);
    }

private:
    mutable std::mutex mutex_;
    // An arbitrary moment with a microsecond part, so rounding would show.
    ACE_Time_Value now_{1700000000, 250000};
};

} // namespace authtest
