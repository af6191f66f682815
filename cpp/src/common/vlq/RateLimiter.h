#pragma once
// RateLimiter admits at most a fixed number of events per fixed time window
// and counts what it refuses; the window opens at the first event after the
// previous one ended. LogRateLimiter puts a limiter in front of log lines and,
// when a new window opens after refusals, writes one forced WRN line
// "<n> messages suppressed, last message: <label>" before the admitted line.
// One process-wide limiter (10 lines per 5 seconds) serves every label.
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class ACE_Log_Msg;

class RateLimiter {
public:
    using Clock = std::function<ACE_Time_Value()>;

    // A zero interval admits everything. The clock defaults to the wall
    // clock; tests may drive their own.
    RateLimiter(int maxPerInterval, const ACE_Time_Value& interval, Clock clock = Clock());

    // True when the event is admitted. *suppressedOut is 0, or the number
    // refused in the previous window(s) when this call opened a new window.
    bool rateLimiter(int* suppressedOut);

    // For tests of the process-wide limiter: replaces the clock (an empty one
    // is the wall clock) and starts over with no window and no counts. No
    // other thread may use the limiter meanwhile.
    void setClock(Clock clock);

private:
    ACE_Time_Value now() const;

    const ACE_Time_Value interval_;
    std::atomic<int64_t> windowStartUsec_{0}; // read outside the lock
    const int maximum_;
    std::atomic<int> suppressed_{0};
    std::atomic<int> allowed_{0};
    ACE_Recursive_Thread_Mutex mx_;
    Clock clock_;
};

class LogRateLimiter {
public:
    // The process-wide limiter: 10 lines per 5 seconds.
    static RateLimiter& defaultLimiter();

    static bool rateLimiter(RateLimiter& limiter, ACE_Log_Msg* logger, std::string_view label);
    static bool rateLimiter(std::string_view label);
    static bool rateLimiter(ACE_Log_Msg* logger, std::string_view label);
    static bool rateLimiter(RateLimiter& limiter, std::string_view label);

private:
    static LogRateLimiter& instance();

    std::string lastRefused_;
    std::mutex mutex_;
};
