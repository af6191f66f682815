/*
 * Admits or refuses events per time window. rateLimiter reads the clock, opens a new window under
 * the lock once the current one has run out, and then admits the event while the window's admitted
 * count is below the maximum, counting each refusal. LogRateLimiter wraps that call and keeps the
 * label of the latest refused line under its own mutex. When a call opens a window after refusals,
 * it writes one warning with the count and that label.
 */
#include "RateLimiter.h"

#include <ace/OS_NS_sys_time.h>

#include "Exceptions.h"
#include "LogUtil.h"

namespace {

// Seconds and microseconds joined into one count: {2, 500000} gives 2500000.
int64_t toMicroseconds(const ACE_Time_Value& t)
{
    return static_cast<int64_t>(t.sec()) * 1000000 + t.usec();
}

// Releases the window lock on every path.
class WindowLock {
public:
    // A failed acquire throws from the constructor, so the destructor releases only a mutex that
    // was really taken.
    explicit WindowLock(ACE_Recursive_Thread_Mutex& mutex) : mutex_(mutex)
    {
        if (mutex_.acquire() == -1) {
            throw VLQ::LogicError("cpp/src/common/vlq/RateLimiter", __LINE__, "RateLimiter::rateLimiter",
                                  "Failed to acquire lock mx_");
        }
    }
    ~WindowLock() { mutex_.release(); }
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

private:
    ACE_Recursive_Thread_Mutex& mutex_;
};

} // namespace

RateLimiter::RateLimiter(int maxPerInterval, const ACE_Time_Value& interval, Clock clock)
    : interval_(interval), maximum_(maxPerInterval), clock_(std::move(clock))
{
}

ACE_Time_Value RateLimiter::now() const
{
    return clock_ ? clock_() : ACE_OS::gettimeofday();
}

bool RateLimiter::rateLimiter(int* suppressedOut)
{
    int reported = 0;
    if (interval_ != ACE_Time_Value::zero) {
        const int64_t nowUsec = toMicroseconds(now());
        const int64_t length = toMicroseconds(interval_);
        // This first check runs without the lock, so most calls inside the current window never
        // touch the mutex. With windowStartUsec_ at 0, a wall-clock reading opens the first
        // window.
        if (nowUsec > windowStartUsec_.load() + length) {
            WindowLock lock(mx_);
            // Another thread may have opened the window meanwhile.
            if (nowUsec > windowStartUsec_.load() + length) {
                windowStartUsec_.store(nowUsec);
                // Only the call that opens the window collects the refusals, so each suppressed
                // count is reported once.
                allowed_.exchange(0);
                if (suppressed_.load() != 0) {
                    reported = suppressed_.exchange(0);
                }
            }
        }
    }
    if (suppressedOut) {
        *suppressedOut = reported;
    }
    // A zero interval skips both the window and the counting, and *suppressedOut is then 0.
    if (interval_ == ACE_Time_Value::zero) {
        return true;
    }
    const bool admitted = allowed_.load() < maximum_;
    (admitted ? allowed_ : suppressed_).fetch_add(1);
    return admitted;
}

void RateLimiter::setClock(Clock clock)
{
    WindowLock lock(mx_);
    clock_ = std::move(clock);
    windowStartUsec_.store(0);
    allowed_.store(0);
    suppressed_.store(0);
}

RateLimiter& LogRateLimiter::defaultLimiter()
{
    // Allocated once and never deleted, so the limiter is never destroyed during static
    // destruction.
    static RateLimiter* const limiter = new RateLimiter(10, ACE_Time_Value(5, 0));
    return *limiter;
}

LogRateLimiter& LogRateLimiter::instance()
{
    static LogRateLimiter* const limiter = new LogRateLimiter;
    return *limiter;
}

bool LogRateLimiter::rateLimiter(RateLimiter& limiter, ACE_Log_Msg* logger, std::string_view label)
{
    int count = 0;
    const bool admitted = limiter.rateLimiter(&count);
    // The label is copied out under the mutex, and the warning is written after the mutex is
    // released.
    std::string lastRefused;
    {
        LogRateLimiter& self = instance();
        std::lock_guard<std::mutex> guard(self.mutex_);
        if (!admitted) {
            self.lastRefused_.assign(label.data(), label.size());
        }
        if (count != 0) {
            lastRefused = self.lastRefused_;
        }
    }
    if (count != 0) {
        LogUtil::logWarningAlwaysTo(logger, "LogRateLimiter::rateLimiter", "%d messages suppressed, last message: %s\n",
                                    count, lastRefused.c_str());
    }
    return admitted;
}

bool LogRateLimiter::rateLimiter(std::string_view label)
{
    return rateLimiter(defaultLimiter(), nullptr, label);
}

bool LogRateLimiter::rateLimiter(ACE_Log_Msg* logger, std::string_view label)
{
    return rateLimiter(defaultLimiter(), logger, label);
}

bool LogRateLimiter::rateLimiter(RateLimiter& limiter, std::string_view label)
{
    return rateLimiter(limiter, nullptr, label);
}
