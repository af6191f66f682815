/*
 * Base for external command runners: it keeps the command, its time limit and its start instant,
 * and measures elapsed time on the monotonic clock.
 */
#include "SystemCaller.h"

#include <time.h>

SystemCaller::SystemCaller(const char* commandText, const ACE_Time_Value& limit)
    : command(commandText != nullptr ? commandText : ""), timeout(limit), startTime(monotonicNow()), returnCode(-1)
{
}

SystemCaller::SystemCaller(const std::vector<std::string>& argumentList, const ACE_Time_Value& limit)
    : arguments(argumentList), timeout(limit), startTime(monotonicNow()), returnCode(-1)
{
}

bool SystemCaller::isTimedOut() const
{
    return monotonicNow() - startTime > timeout;
}

ACE_Time_Value SystemCaller::monotonicNow()
{
    // A clock step must neither stretch nor cut a time limit.
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return ACE_Time_Value(-1);
    // Nanoseconds are cut to microseconds for ACE_Time_Value.
    return ACE_Time_Value(now.tv_sec, static_cast<suseconds_t>(now.tv_nsec / 1000));
}
