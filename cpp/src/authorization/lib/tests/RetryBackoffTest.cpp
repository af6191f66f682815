#include "RetryBackoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FakeClock.h"

namespace {

// Whole seconds from now to the next attempt; the clock does not move.
long secondsAhead(const RetryBackoff& backoff, const ACE_Time_Value& now)
{
    const ACE_Time_Value ahead = backoff.nextAttemptTime() - now;
    EXPECT_EQ(0, ahead.usec());
    return static_cast<long>(ahead.sec());
}

} // namespace

// A random source stubbed to give the lowest, then the highest draw of each
// step: the delays run over both ends of their ranges and stop at 300 s.
TEST(RetryBackoff, DelaysAtBothEndsOfTheirRanges)
{
    const struct {
        const char* end;
        bool highest;
        std::vector<long> delays;
    } cases[] = {
        {"lowest", false, {8, 16, 32, 64, 128, 256, 300, 300, 300}},
        {"highest", true, {16, 32, 64, 128, 256, 300, 300, 300, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        authtest::FakeClock time;
        uint32_t span = 0;  // the number of delays the next step may choose from
        RetryBackoff backoff(8, 300, time.clock(), [&] {
            // span itself is a multiple of span, so it draws 0; span - 1 draws the top.
            return c.highest ? span - 1 : span;
        });
        for (long expected : c.delays) {
            const int current = backoff.currentDelaySeconds();
            span = static_cast<uint32_t>(std::min(2 * current, 300) - current + 1);
            backoff.nextDelay();
            EXPECT_EQ(expected, secondsAhead(backoff, time.now()));
            time.advance(expected, 1);
            EXPECT_TRUE(backoff.isDue());
        }
    }
}

TEST(RetryBackoff, DueAndRemainingAtTheBoundary)
{
    authtest::FakeClock time;
    RetryBackoff backoff(8, 300, time.clock(), [] { return 9u; });  // lowest draw of the first step
    EXPECT_TRUE(backoff.isDue());
    EXPECT_EQ(ACE_Time_Value::zero, backoff.remaining());

    backoff.nextDelay();
    EXPECT_FALSE(backoff.isDue());
    EXPECT_EQ(ACE_Time_Value(8), backoff.remaining());
    time.advance(3, 500000);
    EXPECT_EQ(ACE_Time_Value(4, 500000), backoff.remaining());
    time.advance(4, 500000);  // exactly the next attempt time: not yet passed
    EXPECT_FALSE(backoff.isDue());
    EXPECT_EQ(ACE_Time_Value::zero, backoff.remaining());
    time.advance(0, 1);
    EXPECT_TRUE(backoff.isDue());
    EXPECT_EQ(ACE_Time_Value::zero, backoff.remaining());
}

TEST(RetryBackoff, ResetIsDueAtOnceAndStartsOver)
{
    authtest::FakeClock time;
    RetryBackoff backoff(8, 300, time.clock(), [] { return 0xffffffffu; });
    for (int i = 0; i < 10; ++i) {
        backoff.nextDelay();
    }
    EXPECT_EQ(300, backoff.currentDelaySeconds());
    backoff.reset();
    EXPECT_TRUE(backoff.isDue());
    EXPECT_EQ(ACE_Time_Value::zero, backoff.nextAttemptTime());
    EXPECT_EQ(8, backoff.currentDelaySeconds());
    backoff.nextDelay();
    const long ahead = secondsAhead(backoff, time.now());
    EXPECT_GE(ahead, 8);
    EXPECT_LE(ahead, 16);
}

// With the kernel's random words every delay stays within its range, never
// beyond 300 s, and is exactly 300 s once the maximum is reached.
TEST(RetryBackoff, SystemRandomStaysInBounds)
{
    authtest::FakeClock time;
    for (int round = 0; round < 50; ++round) {
        RetryBackoff backoff(8, 300, time.clock());
        long low = 8;
        for (int step = 0; step < 9; ++step) {
            const long high = std::min(2 * low, 300L);
            backoff.nextDelay();
            const long ahead = secondsAhead(backoff, time.now());
            EXPECT_GE(ahead, low);
            EXPECT_LE(ahead, high);
            low = high;
        }
    }
}
