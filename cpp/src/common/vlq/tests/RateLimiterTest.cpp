/*
 * Tests RateLimiter, which admits up to a maximum number of calls per fixed window, and the
 * LogUtil forms that write through such a limiter. Each limiter reads a ManualClock through
 * clock.fn(), so a test opens the next window by adding to clock.now instead of sleeping.
 * rateLimiter(&suppressed) says whether a call is admitted and sets suppressed to the previous
 * window's refusals, reported on the new window's first admitted call. The log tests capture
 * standard error and check where the suppression report lands and which lines were written.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "LogCapture.h"
#include "ManualClock.h"
#include "LogUtil.h"
#include "RateLimiter.h"

using vlqtest::LogStateGuard;
using vlqtest::StderrCapture;

using vlqtest::ManualClock;
using vlqtest::ProcessLimiterClock;

// With ten calls per five seconds, calls 1 to 10 pass and 11 to 15 are refused; a refused call
// leaves suppressed at 0.
TEST(RateLimiter, FixedWindowAdmitsTheMaximumAndReportsTheRest)
{
    ManualClock clock;
    RateLimiter limiter(10, ACE_Time_Value(5, 0), clock.fn());
    int suppressed = -1;
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(limiter.rateLimiter(&suppressed)) << i;
        EXPECT_EQ(suppressed, 0);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(limiter.rateLimiter(&suppressed));
    }
    clock.now += ACE_Time_Value(5, 0); // exactly the end: still the same window
    EXPECT_FALSE(limiter.rateLimiter(&suppressed));
    EXPECT_EQ(suppressed, 0);
    clock.now += ACE_Time_Value(0, 1);
    EXPECT_TRUE(limiter.rateLimiter(&suppressed));
    // Six refusals carry over: the five from the second loop and the one at the window's last
    // instant.
    EXPECT_EQ(suppressed, 6);
    // The count is reported once, so the next call in the same window sees 0.
    EXPECT_TRUE(limiter.rateLimiter(&suppressed));
    EXPECT_EQ(suppressed, 0);
}

// A window that refused nothing reports 0, even after a long gap.
TEST(RateLimiter, WindowWithoutRefusalsOpensTheNextQuietly)
{
    ManualClock clock;
    RateLimiter limiter(2, ACE_Time_Value(5, 0), clock.fn());
    int suppressed = -1;
    EXPECT_TRUE(limiter.rateLimiter(&suppressed));
    clock.now += ACE_Time_Value(60, 0);
    EXPECT_TRUE(limiter.rateLimiter(&suppressed));
    EXPECT_EQ(suppressed, 0);
}

// No clock is passed and the interval is zero, so all 100 calls pass even though the maximum is 1.
TEST(RateLimiter, ZeroIntervalAdmitsEverything)
{
    RateLimiter limiter(1, ACE_Time_Value::zero);
    int suppressed = -1;
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(limiter.rateLimiter(&suppressed));
        EXPECT_EQ(suppressed, 0);
    }
}

class LogRateLimiterTest : public ::testing::Test {
protected:
    LogStateGuard state_;
    ManualClock clock_;
    // It is declared after clock_, so clock_ is already constructed when clock_.fn() is taken
    // here.
    RateLimiter limiter_{10, ACE_Time_Value(5, 0), clock_.fn()};
};

TEST_F(LogRateLimiterTest, SuppressionReportPrecedesTheFirstLineOfTheNextWindow)
{
    StderrCapture err;
    int written = 0;
    for (int i = 1; i <= 15; ++i) {
        const std::string label = "Line::n" + std::to_string(i);
        written += LogUtil::logErrorLimitedBy(limiter_, label.c_str(), "line %d\n", i) > 0;
    }
    EXPECT_EQ(written, 10);
    clock_.now += ACE_Time_Value(6, 0);
    EXPECT_GT(LogUtil::logErrorLimitedBy(limiter_, "Line::n16", "line 16\n"), 0);
    const std::string text = err.text();
    const size_t report = text.find("WRN (");
    ASSERT_NE(report, std::string::npos);
    EXPECT_NE(text.find("LogRateLimiter::rateLimiter) 5 messages suppressed, last message: Line::n15\n"), std::string::npos);
    EXPECT_LT(report, text.find("line 16"));
    // The first refused line never reaches the stream.
    EXPECT_EQ(text.find("line 11\n"), std::string::npos);
}

TEST_F(LogRateLimiterTest, MaskedLevelIsNotCountedButAlwaysFormIs)
{
    LogStateGuard::setMasks(0x3a8); // DBG off
    StderrCapture err;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(LogUtil::logDebugLimitedBy(limiter_, "A::b", "masked\n"), 0);
    }
    // The masked lines used nothing of the window: ten forced lines pass.
    int written = 0;
    for (int i = 0; i < 11; ++i) {
        // The Always form writes whatever the mask is, but it still counts against the limiter, so
        // the eleventh call is refused.
        written += LogUtil::logDebugAlwaysLimitedBy(limiter_, "A::b", "forced\n") > 0;
    }
    EXPECT_EQ(written, 10);
    EXPECT_EQ(err.text().find("masked"), std::string::npos);
}

TEST_F(LogRateLimiterTest, PriorityFormsTakeTheLabelFromTheFormat)
{
    // Each format is the one refused line of a window; the next window's
    // report names the label derived from it.
    struct Case {
        const char* format;
        const char* label;
    };
    // The label is the word between the last blank before the first ")" and that ")"; with no such
    // blank or no ")", the report says "log ratelimiter".
    const Case cases[] = {
        {"ERR$$I ($$P|$$t|$$D Foo::bar) m %d\n", "Foo::bar"},
        {"x (a b c) m %d\n", "c"},
        {"Foo::bar) m %d\n", "log ratelimiter"}, // no blank before the ")"
        {") m %d\n", "log ratelimiter"},
        {"no parenthesis %d\n", "log ratelimiter"},
        {"a b) c d) %d\n", "b"}, // the first ")" counts
        {"", "log ratelimiter"},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        RateLimiter limiter(1, ACE_Time_Value(5, 0), clock.fn());
        StderrCapture err;
        EXPECT_GT(LogUtil::logPriorityLimitedBy(limiter, LogUtil::ERR, "admitted\n"), 0);
        EXPECT_EQ(LogUtil::logPriorityLimitedBy(limiter, LogUtil::ERR, c.format, 1), 0) << c.format;
        clock.now += ACE_Time_Value(6, 0);
        // Six seconds on, the Always form opens a new window and writes the report, then its own
        // formatted line.
        EXPECT_GT(LogUtil::logPriorityAlwaysLimitedBy(limiter, LogUtil::ERR, "plain %s\n", "arg"), 0);
        const std::string text = err.text();
        EXPECT_NE(text.find(std::string("1 messages suppressed, last message: ") + c.label + "\n"), std::string::npos)
            << c.format << ": " << text;
        EXPECT_NE(text.find("\nplain arg\n"), std::string::npos);
    }
}

TEST_F(LogRateLimiterTest, ProcessWideLimiterAdmitsTenPerWindow)
{
    ProcessLimiterClock process;
    StderrCapture err;
    int written = 0;
    // logInfoLimited goes through the process-wide limiter, whose time process.clock controls.
    for (int i = 0; i < 30; ++i) {
        written += LogUtil::logInfoLimited("Burst::line", "burst %d\n", i) > 0;
    }
    EXPECT_EQ(written, 10);
    process.clock.now += ACE_Time_Value(5, 1);
    EXPECT_GT(LogUtil::logInfoLimited("Burst::next", "next\n"), 0);
    EXPECT_NE(err.text().find("20 messages suppressed, last message: Burst::line\n"), std::string::npos);
}
