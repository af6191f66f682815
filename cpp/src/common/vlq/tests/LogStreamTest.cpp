/*
 * Tests LogStream, a per-line output stream that prefixes each line with a level tag, two numeric
 * ids, a 26-character time and a label, and writes it to standard error when flushed. Each test
 * redirects standard error with StderrCapture and matches the captured text by regex or substring.
 * A line follows a fixed order of calls: start(priority, label) opens it, insertions fill it, and
 * flush writes it. Around that order the tests check masking, forcing, restarting, rate limiting,
 * insertion failures and per-thread instances, including threads that keep logging after their own
 * stream has been destroyed.
 */
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "LogStream.h"
#include "LogUtil.h"
#include "ManualClock.h"

using VLQ::LogStream;
using vlqtest::LogStateGuard;
using vlqtest::StderrCapture;

namespace {

// Fixture whose only member is a LogStateGuard, constructed before each test body and destroyed
// after it.
class LogStreamTest : public ::testing::Test {
protected:
    LogStateGuard state_;
};

// Writes one whole line in the required order: start, the text with endl, then flush.
void writeLine(LogStream& s, int priority, const std::string& label, const std::string& text)
{
    s.start(priority, label);
    s << text << std::endl;
    s.flush();
}

} // namespace

TEST_F(LogStreamTest, LineHasTheLevelPrefixAndTheLabel)
{
    LogStream s;
    StderrCapture err;
    s.start(LogUtil::WRN, "Proxy::get");
    // Mixes a C string, an int, a char, a std::string and a VLQ::String; the regex expects them
    // joined with nothing between, so "x" and "y" come out as "xy".
    s << "port " << 3128 << ' ' << std::string("x") << VLQ::String<char>("y") << std::endl;
    s.flush();
    const std::string text = err.text();
    // regex_match must cover the whole capture: the tag, "(" with two decimal ids split by "|", a
    // 26-character timestamp, the label, ") ", the text and exactly one newline.
    EXPECT_TRUE(std::regex_match(text, std::regex("WRN \\(\\d+\\|\\d+\\|[-0-9 :.]{26} Proxy::get\\) port 3128 xy\n")))
        << text;
}

TEST_F(LogStreamTest, TagsByPriorityAndLiteralText)
{
    // Each priority is one bit; 64 has no tag, so its line begins with a space before the "(".
    struct Case {
        int priority;
        const char* start;
    } cases[] = {{2, "TRC ("}, {4, "DBG ("}, {8, "INF ("}, {16, "NTC ("}, {32, "WRN ("},
                 {128, "ERR ("}, {256, "CRI ("}, {512, "ALT ("}, {1024, "EMG ("}, {64, " ("}};
    LogStream s;
    for (const Case& c : cases) {
        // A fresh capture for each case, so the text holds only that priority's line.
        StderrCapture err;
        // The text holds "%" and "$$P"; the second check requires them unchanged, so LogStream
        // text is not treated as a format.
        writeLine(s, c.priority, "A::b", "50% $$P %s");
        const std::string text = err.text();
        // rfind with start position 0 only matches at the very beginning, which makes this a
        // prefix test.
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << c.priority << ": " << text;
        EXPECT_NE(text.find("A::b) 50% $$P %s\n"), std::string::npos) << text;
    }
}

TEST_F(LogStreamTest, MaskedLineWritesNothingAndLeavesTheStreamIdle)
{
    // 0x3a8 is 8+32+128+256+512, that is INF, WRN, ERR, CRI and ALT in the table of the previous
    // test; DBG (4) and EMG (1024) are left out.
    LogStateGuard::setMasks(0x3a8);
    LogStream s;
    StderrCapture err;
    s.start(LogUtil::DBG, "A::b");
    // Right after start, the masked DBG line already reports itself disabled.
    EXPECT_FALSE(s.isEnabled());
    s << "hidden" << std::endl;
    // Insertions into a disabled line leave its buffer empty, so flush has nothing to write.
    EXPECT_TRUE(s.isEmpty());
    s.flush();
    // The priority passed to start is kept even though the line was masked.
    EXPECT_EQ(s.getPriority(), LogUtil::DBG);
    // EMG is tested like any level here; the mask 0x3a8 leaves it out.
    writeLine(s, LogUtil::EMG, "A::b", "emergency");
    EXPECT_EQ(err.text(), "");
}

TEST_F(LogStreamTest, RestartDiscardsAndEmptyLabelWritesTextAlone)
{
    LogStream s;
    StderrCapture err;
    s.start(LogUtil::ERR, "A::b");
    s << "first";
    // The second start drops the unflushed "first"; with an empty label no prefix is written, only
    // the text.
    s.start(LogUtil::ERR, "");
    s << "second" << std::endl;
    s.flush();
    EXPECT_EQ(err.text(), "second\n");
}

TEST_F(LogStreamTest, ForcedStreamAndForcedLine)
{
    LogStateGuard::setMasks(0x3a8);
    // Constructed with true, this stream writes every line whatever the masks; force() on the
    // other stream lifts the mask for its current line only.
    LogStream forced(true);
    LogStream normal;
    StderrCapture err;
    writeLine(forced, LogUtil::DBG, "A::b", "always");
    normal.start(LogUtil::DBG, "A::b");
    normal.force() << "once" << std::endl;
    normal.flush();
    // After the forced line is flushed the next DBG line is masked again, so "not again" must be
    // absent.
    writeLine(normal, LogUtil::DBG, "A::b", "not again");
    const std::string text = err.text();
    EXPECT_NE(text.find("DBG ("), std::string::npos);
    EXPECT_NE(text.find("A::b) always\n"), std::string::npos);
    EXPECT_NE(text.find("A::b) once\n"), std::string::npos);
    EXPECT_EQ(text.find("not again"), std::string::npos);
}

TEST_F(LogStreamTest, RateLimitedModeUsesTheProcessWideLimiter)
{
    vlqtest::ProcessLimiterClock process;
    // The second argument puts the stream under the process-wide rate limiter, which now reads the
    // manual clock standing at 1000 s.
    LogStream limited(false, true);
    StderrCapture err;
    int written = 0;
    for (int i = 1; i <= 15; ++i) {
        limited.start(LogUtil::INF, "Limited::n" + std::to_string(i));
        // isEnabled after start tells whether the limiter let the line through; with the clock
        // still, 10 of the 15 pass.
        written += limited.isEnabled();
        limited << "line " << i << std::endl;
        limited.flush();
    }
    EXPECT_EQ(written, 10);
    // ACE_Time_Value(5, 1) moves the clock 5 s and 1 µs on; the next line passes, preceded by a
    // report of the 5 dropped lines naming the last one's label, n15.
    process.clock.now += ACE_Time_Value(5, 1); // the window has ended
    writeLine(limited, LogUtil::INF, "Limited::n16", "line 16");

    const std::string prefix = " \\(\\d+\\|\\d+\\|[-0-9 :.]{26} ";
    std::string expected;
    for (int i = 1; i <= 10; ++i) {
        expected += "INF" + prefix + "Limited::n" + std::to_string(i) + "\\) line " + std::to_string(i) + "\n";
    }
    expected += "WRN" + prefix + "LogRateLimiter::rateLimiter\\) 5 messages suppressed, last message: Limited::n15\n";
    expected += "INF" + prefix + "Limited::n16\\) line 16\n";
    const std::string text = err.text();
    EXPECT_TRUE(std::regex_match(text, std::regex(expected))) << text;
}

TEST_F(LogStreamTest, InsertionFailureIsReportedOncePerLine)
{
    LogStream s;
    StderrCapture err;
    // A null text sets badbit; with exceptions on badbit the insertion throws.
    const char* const nothing = nullptr;
    // Two lines, the first failing twice and the second once; each line must give exactly one
    // report, two in all.
    for (int failures : {2, 1}) {
        s.start(LogUtil::ERR, "A::b");
        // With badbit in the exception mask, inserting the null pointer throws; clear() resets the
        // state before the next attempt.
        s.buffer().exceptions(std::ios::badbit);
        for (int i = 0; i < failures; ++i) {
            s << nothing;
            s.buffer().clear();
        }
        // Exceptions are switched off again before flush, so flushing cannot throw.
        s.buffer().exceptions(std::ios::goodbit);
        s.flush();
    }
    const std::string text = err.text();
    size_t reports = 0;
    // Each search starts one character past the previous hit, so every report is counted once.
    for (size_t at = text.find("LogStream::print() caught std:::ios_base::failure "); at != std::string::npos;
         at = text.find("LogStream::print() caught", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 2u) << text;
}

TEST_F(LogStreamTest, EachThreadHasItsOwnStream)
{
    // Repeated calls on one thread return one object, which threadInstancePtr also holds; another
    // thread gets a different one.
    LogStream* mine = &LogStream::threadInstance();
    EXPECT_EQ(mine, &LogStream::threadInstance());
    EXPECT_EQ(mine, LogStream::threadInstancePtr().get());
    LogStream* other = nullptr;
    // join before the comparison guarantees other has been set.
    std::thread([&other] { other = &LogStream::threadInstance(); }).join();
    EXPECT_NE(other, mine);
}

namespace {

// Logs from its destructor. Made on a thread before the thread's stream, it
// is destroyed after it, as the last thing the thread does.
struct LateLogger {
    ~LateLogger()
    {
        for (int i = 1; i <= 2; ++i) {
            writeLine(LogStream::threadInstance(), LogUtil::ERR, "Late::line", "late " + std::to_string(i));
        }
    }
};

// Threads whose last lines come after their own stream is gone.
void runLateThreads(int count)
{
    for (int i = 0; i < count; ++i) {
        std::thread([] {
            static thread_local LateLogger late;
            (void)late;
            // The only line written while the thread runs; the two late lines come from
            // LateLogger's destructor at thread exit.
            writeLine(LogStream::threadInstance(), LogUtil::ERR, "Early::line", "early");
        }).join();
    }
}

} // namespace

TEST_F(LogStreamTest, ThreadLogsAfterItsStreamIsGone)
{
    StderrCapture err;
    runLateThreads(3);
    const std::string text = err.text();
    // Collects the digit of each late line; the joins keep the three threads apart, so the order
    // must be 121212.
    const std::regex late("ERR \\([^)]* Late::line\\) late (\\d)\n");
    std::string order;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), late); it != std::sregex_iterator(); ++it) {
        order += (*it)[1].str();
    }
    EXPECT_EQ(order, "121212") << text;
}

#if defined(__SANITIZE_ADDRESS__)
// The streams of those last lines are freed with their threads. Checked in a
// fresh process, where nothing else can have leaked.
TEST_F(LogStreamTest, StreamOfTheLastLinesIsFreedWithTheThread)
{
    // The style is saved and restored around the check; "threadsafe" starts the child by running
    // the test binary again, so this process's earlier threads are absent from it.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit skips destructors and exit handlers; the child exits 0 only when the leak check
    // reports no leak.
    EXPECT_EXIT(
        {
            StderrCapture quiet;
            runLateThreads(3);
            quiet.text();
            std::_Exit(__lsan_do_recoverable_leak_check() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
#endif
