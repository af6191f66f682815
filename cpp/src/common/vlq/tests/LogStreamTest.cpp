#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "LogCapture.h"
#include "LogStream.h"
#include "LogUtil.h"

using VLQ::LogStream;
using vlqtest::LogStateGuard;
using vlqtest::StderrCapture;

namespace {

class LogStreamTest : public ::testing::Test {
protected:
    LogStateGuard state_;
};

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
    s << "port " << 3128 << ' ' << std::string("x") << VLQ::String<char>("y") << std::endl;
    s.flush();
    const std::string text = err.text();
    EXPECT_TRUE(std::regex_match(text, std::regex("WRN \\(\\d+\\|\\d+\\|[-0-9 :.]{26} Proxy::get\\) port 3128 xy\n")))
        << text;
}

TEST_F(LogStreamTest, TagsByPriorityAndLiteralText)
{
    struct Case {
        int priority;
        const char* start;
    } cases[] = {{2, "TRC ("}, {4, "DBG ("}, {8, "INF ("}, {16, "NTC ("}, {32, "WRN ("},
                 {128, "ERR ("}, {256, "CRI ("}, {512, "ALT ("}, {1024, "EMG ("}, {64, " ("}};
    LogStream s;
    for (const Case& c : cases) {
        StderrCapture err;
        writeLine(s, c.priority, "A::b", "50% $$P %s");
        const std::string text = err.text();
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << c.priority << ": " << text;
        EXPECT_NE(text.find("A::b) 50% $$P %s\n"), std::string::npos) << text;
    }
}

TEST_F(LogStreamTest, MaskedLineWritesNothingAndLeavesTheStreamIdle)
{
    LogStateGuard::setMasks(0x3a8);
    LogStream s;
    StderrCapture err;
    s.start(LogUtil::DBG, "A::b");
    EXPECT_FALSE(s.isEnabled());
    s << "hidden" << std::endl;
    EXPECT_TRUE(s.isEmpty());
    s.flush();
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
    s.start(LogUtil::ERR, "");
    s << "second" << std::endl;
    s.flush();
    EXPECT_EQ(err.text(), "second\n");
}

TEST_F(LogStreamTest, ForcedStreamAndForcedLine)
{
    LogStateGuard::setMasks(0x3a8);
    LogStream forced(true);
    LogStream normal;
    StderrCapture err;
    writeLine(forced, LogUtil::DBG, "A::b", "always");
    normal.start(LogUtil::DBG, "A::b");
    normal.force() << "once" << std::endl;
    normal.flush();
    writeLine(normal, LogUtil::DBG, "A::b", "not again");
    const std::string text = err.text();
    EXPECT_NE(text.find("DBG ("), std::string::npos);
    EXPECT_NE(text.find("A::b) always\n"), std::string::npos);
    EXPECT_NE(text.find("A::b) once\n"), std::string::npos);
    EXPECT_EQ(text.find("not again"), std::string::npos);
}

TEST_F(LogStreamTest, RateLimitedModeUsesTheProcessWideLimiter)
{
    // Other tests of this process may already have used part of the window.
    LogStream limited(false, true);
    StderrCapture err;
    int written = 0;
    for (int i = 0; i < 25; ++i) {
        limited.start(LogUtil::INF, "Limited::line");
        written += limited.isEnabled();
        limited << "n" << i << std::endl;
        limited.flush();
    }
    EXPECT_LE(written, 10);
}

TEST_F(LogStreamTest, InsertionFailureIsReportedOncePerLine)
{
    LogStream s;
    StderrCapture err;
    // A null text sets badbit; with exceptions on badbit the insertion throws.
    const char* const nothing = nullptr;
    for (int failures : {2, 1}) {
        s.start(LogUtil::ERR, "A::b");
        s.buffer().exceptions(std::ios::badbit);
        for (int i = 0; i < failures; ++i) {
            s << nothing;
            s.buffer().clear();
        }
        s.buffer().exceptions(std::ios::goodbit);
        s.flush();
    }
    const std::string text = err.text();
    size_t reports = 0;
    for (size_t at = text.find("LogStream::print() caught std:::ios_base::failure "); at != std::string::npos;
         at = text.find("LogStream::print() caught", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 2u) << text;
}

TEST_F(LogStreamTest, EachThreadHasItsOwnStream)
{
    LogStream* mine = &LogStream::threadInstance();
    EXPECT_EQ(mine, &LogStream::threadInstance());
    EXPECT_EQ(mine, LogStream::threadInstancePtr().get());
    LogStream* other = nullptr;
    std::thread([&other] { other = &LogStream::threadInstance(); }).join();
    EXPECT_NE(other, mine);
}
