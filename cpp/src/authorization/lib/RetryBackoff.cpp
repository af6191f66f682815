/*
 * Keeps a doubling retry delay and the time of the next attempt. nextDelay advances current_ and
 * sets nextAttempt_ from the injected clock plus a random delay drawn through words_. isDue and
 * remaining compare nextAttempt_ with that clock, and reset puts it back to zero, which both treat
 * as nothing scheduled.
 */
#include "RetryBackoff.h"

#include <algorithm>
#include <cstdint>

RetryBackoff::RetryBackoff(int minimumSeconds, int maximumSeconds, WallClock clock, Random::WordSource words)
    : maximum_(maximumSeconds),
      minimum_(minimumSeconds),
      current_(minimumSeconds),
      nextAttempt_(ACE_Time_Value::zero),
      clock_(orSystemClock(std::move(clock))),
      words_(words ? std::move(words) : Random::WordSource(&Random::random))
{
}

void RetryBackoff::reset()
{
    current_ = minimum_;
    nextAttempt_ = ACE_Time_Value::zero;
}

ACE_Time_Value RetryBackoff::remaining() const
{
    const ACE_Time_Value now = clock_();
    return now < nextAttempt_ ? nextAttempt_ - now : ACE_Time_Value::zero;
}

bool RetryBackoff::isDue() const
{
    return nextAttempt_ == ACE_Time_Value::zero || nextAttempt_ < clock_();
}

void RetryBackoff::nextDelay()
{
    const int64_t previous = current_;
    // Computed in 64 bits so doubling cannot overflow int; e.g. delay 8 with maximum 10 gives 10.
    const int64_t next = std::min<int64_t>(2 * previous, maximum_);
    current_ = static_cast<int>(next);
    // Uniform in [previous, next]; a maximum below the delay leaves no span.
    const uint32_t span = next > previous ? static_cast<uint32_t>(next - previous + 1) : 1;
    const int64_t delay = previous + Random::uniform(span, words_);
    nextAttempt_ = clock_() + ACE_Time_Value(static_cast<time_t>(delay));
}
