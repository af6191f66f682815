#pragma once
// Clocks that tests move by hand, for rate limiters. ProcessLimiterClock
// lends one to the process-wide log limiter, which starts over with it, and
// gives the limiter back its wall clock (starting over again) at the end.
#include <ace/Time_Value.h>

#include "RateLimiter.h"

namespace vlqtest {

struct ManualClock {
    ACE_Time_Value now{1000, 0};
    RateLimiter::Clock fn()
    {
        return [this] { return now; };
    }
};

class ProcessLimiterClock {
public:
    ProcessLimiterClock() { LogRateLimiter::defaultLimiter().setClock(clock.fn()); }
    ~ProcessLimiterClock() { LogRateLimiter::defaultLimiter().setClock(RateLimiter::Clock()); }
    ProcessLimiterClock(const ProcessLimiterClock&) = delete;
    ProcessLimiterClock& operator=(const ProcessLimiterClock&) = delete;

    ManualClock clock;
};

} // namespace vlqtest
