/*
 * Supplies the default WallClock: an empty one becomes systemWallTime.
 */
#include "WallClock.h"

#include <ace/OS_NS_sys_time.h>

ACE_Time_Value systemWallTime()
{
    return ACE_OS::gettimeofday();
}

WallClock orSystemClock(WallClock clock)
{
    return clock ? std::move(clock) : WallClock(&systemWallTime);
}
