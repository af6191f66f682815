#pragma once
// WallClock: where token records and retry back-offs read the current time.
// An empty clock means the system's wall clock (gettimeofday); tests hand in
// a clock of their own to step time at will.
#include <functional>

#include <ace/Time_Value.h>

using WallClock = std::function<ACE_Time_Value()>;

// The system's wall clock, normalised.
ACE_Time_Value systemWallTime();

// The clock itself, or the system's wall clock for an empty one.
WallClock orSystemClock(WallClock clock);
