#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "LogCapture.h"
#include "LogUtil.h"
#include "RateLimiter.h"

using vlqtest::LogStateGuard;
using vlqtest::StderrCapture;

namespace {

// A clock the test moves by hand.
struct ManualClock {
    ACE_Time_Value now{1000, 0};
    RateLimiter::Clock fn()
    {
        return [this] { return now; };
    }
};

} // namespace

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
    EXPECT_EQ(suppressed, 6);
    EXPECT_TRUE(limiter.rateLimiter(&suppressed));
    EXPECT_EQ(suppressed, 0);
}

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
        written += LogUtil::logDebugAlwaysLimitedBy(limiter_, "A::b", "forced\n") > 0;
    }
    EXPECT_EQ(written, 10);
    EXPECT_EQ(err.text().find("masked"), std::string::npos);
}

TEST_F(LogRateLimiterTest, PriorityFormsTakeTheLabelFromTheFormat)
{
    StderrCapture err;
    for (int i = 0; i < 10; ++i) {
        LogUtil::logPriorityLimitedBy(limiter_, LogUtil::ERR, "ERR$$I ($$P|$$t|$$D Foo::bar) m %d\n", i);
    }
    EXPECT_EQ(LogUtil::logPriorityLimitedBy(limiter_, LogUtil::ERR, "ERR$$I ($$P|$$t|$$D Foo::bar) m\n"), 0);
    EXPECT_EQ(LogUtil::logPriorityAlwaysLimitedBy(limiter_, LogUtil::ERR, "no parenthesis %d\n", 1), 0);
    clock_.now += ACE_Time_Value(6, 0);
    EXPECT_GT(LogUtil::logPriorityAlwaysLimitedBy(limiter_, LogUtil::ERR, "plain %s\n", "arg"), 0);
    const std::string text = err.text();
    EXPECT_NE(text.find("2 messages suppressed, last message: log ratelimiter\n"), std::string::npos);
    EXPECT_NE(text.find("\nplain arg\n"), std::string::npos);
}

TEST_F(LogRateLimiterTest, ProcessWideLimiterAdmitsTenPerWindow)
{
    // The process-wide limiter runs on the wall clock: a burst of 30 lines
    // within one window is cut to at most 10 written (fewer when other tests
    // of this process already used part of the window).
    StderrCapture err;
    int written = 0;
    for (int i = 0; i < 30; ++i) {
        written += LogUtil::logInfoLimited("Burst::line", "burst %d\n", i) > 0;
    }
    EXPECT_LE(written, 10);
}
