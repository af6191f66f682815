#pragma once
// RetryBackoff: a randomised, doubling retry delay in whole seconds. Each
// nextDelay() doubles the current delay up to the maximum and schedules the
// next attempt a random whole number of seconds ahead, between the old delay
// and the new one (both included); reset() goes back to the minimum with
// nothing scheduled. A time has passed when it is strictly earlier than now.
//
// No lock of its own: the owner serialises access.
#include <ace/Time_Value.h>

#include "Random.h"
#include "WallClock.h"

class RetryBackoff {
public:
    // An empty clock or word source means the system's (Random::random).
    RetryBackoff(int minimumSeconds, int maximumSeconds, WallClock clock = WallClock(),
                 Random::WordSource words = Random::WordSource());

    // Current delay back to the minimum; nothing scheduled.
    void reset();
    // Time left until the next attempt; zero when it is due or nothing is
    // scheduled.
    ACE_Time_Value remaining() const;
    // Nothing is scheduled or the next attempt time has passed.
    bool isDue() const;
    // Doubles the delay (up to the maximum) and schedules the next attempt.
    void nextDelay();

    int minimumSeconds() const { return minimum_; }
    int maximumSeconds() const { return maximum_; }
    int currentDelaySeconds() const { return current_; }
    // Zero when nothing is scheduled.
    const ACE_Time_Value& nextAttemptTime() const { return nextAttempt_; }

private:
    int maximum_;
    int minimum_;
    int current_;
    ACE_Time_Value nextAttempt_;
    WallClock clock_;
    Random::WordSource words_;
};
