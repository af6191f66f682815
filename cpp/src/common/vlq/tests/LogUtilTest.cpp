/*
 * Tests the LogUtil functions, which format a printf-style message, prefix it with a level tag,
 * the process id, the kernel thread id, a time with microseconds and a label, and pass it to an
 * ACE_Log_Msg. Each test runs under a LogStateGuard; output is read from standard error through
 * StderrCapture, or from a StreamLogger after the default logger's flags are set to OSTREAM. The
 * checks cover masks and forced lines, plain and empty-label forms, "$$" directives, conditional
 * forms, silencing, failing streams, the lockless file writers, and lines from many threads that
 * must arrive whole.
 */
#include <gtest/gtest.h>

#include <ace/Log_Msg.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "LogUtil.h"

using vlqtest::LogStateGuard;
using vlqtest::StderrCapture;
using vlqtest::StreamLogger;

namespace {

// As a sum of the LogStream priority bits, 8+32+128+256+512; TRC (2), DBG (4), NTC (16) and EMG
// (1024) are not in it.
const unsigned long kVerboseMask = 0x3a8; // ERR, CRI, WRN, ALT, INF

std::string pid()
{
    return std::to_string(::getpid());
}

std::string tid()
{
    // The kernel thread id, which the second number in a line must equal.
    return std::to_string(::syscall(SYS_gettid));
}

// Four-digit year to six fractional digits: 10 + 1 + 8 + 1 + 6 = 26 characters.
const char* kTime = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}";

class LogUtilTest : public ::testing::Test {
protected:
    LogStateGuard state_;
};

} // namespace

TEST_F(LogUtilTest, LineCarriesTagProcessThreadTimeAndLabel)
{
    StderrCapture err;
    const int n = LogUtil::logError("IoUtil::checkDir", "cannot create %s\n", "/x");
    const std::string text = err.text();
    const std::regex line("ERR \\(" + pid() + "\\|" + tid() + "\\|" + kTime + " IoUtil::checkDir\\) cannot create /x\n");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    // The return value is the count of characters written, here the whole captured line.
    EXPECT_EQ(n, static_cast<int>(text.size()));
}

struct LevelCase {
    int (*write)(const char*, const char*, ...);
    const char* tag;
    bool writtenAtVerbose; // with masks 0x3a8
};

TEST_F(LogUtilTest, MasksDecideWhichLevelsAreWritten)
{
    const LevelCase cases[] = {
        {&LogUtil::logError, "ERR", true},   {&LogUtil::logWarning, "WRN", true},
        {&LogUtil::logInfo, "INF", true},    {&LogUtil::logNotice, "NTC", false},
        {&LogUtil::logDebug, "DBG", false},  {&LogUtil::logTrace, "TRC", false},
    };
    for (const LevelCase& c : cases) {
        {
            // The first half of each case runs with every level enabled, and the tag plus a space
            // must open the line.
            StderrCapture err; // initial masks: everything on
            EXPECT_GT(c.write("A::b", "m\n"), 0) << c.tag;
            EXPECT_EQ(err.text().substr(0, 4), std::string(c.tag) + " ") << c.tag;
        }
        LogStateGuard::setMasks(kVerboseMask);
        StderrCapture err;
        const int n = c.write("A::b", "m\n");
        // A masked level returns 0 or less and writes nothing.
        EXPECT_EQ(n > 0, c.writtenAtVerbose) << c.tag;
        EXPECT_EQ(err.text().empty(), !c.writtenAtVerbose) << c.tag;
        // 0x7ff sets every bit from 1 to 1024, enabling all levels again for the next case's first
        // half.
        LogStateGuard::setMasks(0x7ff);
    }
}

TEST_F(LogUtilTest, ForcedLineIsWrittenAndLeavesTheMaskAlone)
{
    LogStateGuard::setMasks(kVerboseMask);
    StderrCapture err;
    // The Always forms write DBG and TRC lines despite the mask; a null target means the default
    // logger.
    EXPECT_GT(LogUtil::logDebugAlways("A::b", "forced %d\n", 1), 0);
    EXPECT_GT(LogUtil::logTraceAlwaysTo(nullptr, "A::b", "forced %d\n", 2), 0);
    const std::string text = err.text();
    EXPECT_NE(text.find("DBG ("), std::string::npos);
    EXPECT_NE(text.find("TRC ("), std::string::npos);
    // Both the thread and the process masks still read 0x3a8, so forcing leaves them as they were.
    EXPECT_EQ(LogUtil::defaultLogMsg()->priority_mask(ACE_Log_Msg::THREAD), kVerboseMask);
    EXPECT_EQ(LogUtil::defaultLogMsg()->priority_mask(ACE_Log_Msg::PROCESS), kVerboseMask);
}

TEST_F(LogUtilTest, PlainFormsAndEmptyLabelsWriteTheMessageAlone)
{
    StderrCapture err;
    // Plain forms take no label and write no prefix, like an empty label; "$$P" still expands to
    // the process id.
    LogUtil::logErrorPlain("Error: bad value %d\n", 5);
    LogUtil::logWarning("", "no label\n");
    LogUtil::logInfoPlain("x=$$P\n");
    EXPECT_EQ(err.text(), "Error: bad value 5\nno label\nx=" + pid() + "\n");
}

TEST_F(LogUtilTest, DirectivesAreExpandedOrCopied)
{
    StderrCapture err;
    // The unknown "$$Z" and the trailing "$$" are copied as they stand; with no newline the next
    // message continues on the same line.
    LogUtil::logInfoPlain("a$$Zb|end$$");
    // "$$I" expands to nothing here, "%%" to one "%", and "$$D" to a time in the kTime form.
    LogUtil::logInfoPlain("|$$Ipct 100%%|$$D|\n");
    const std::string text = err.text();
    // Twelve characters take in the "|" that opens the second message.
    EXPECT_EQ(text.substr(0, 12), "a$$Zb|end$$|");
    EXPECT_TRUE(std::regex_match(text.substr(11), std::regex(std::string("\\|pct 100%\\|") + kTime + "\\|\n")))
        << text;
}

TEST_F(LogUtilTest, IfFormsTestTheConditionFirst)
{
    StderrCapture err;
    // With a false condition nothing is written and 0 is returned.
    EXPECT_EQ(LogUtil::logWarningIf(0, "A::b", "no\n"), 0);
    EXPECT_GT(LogUtil::logWarningIf(1, "A::b", "yes\n"), 0);
    const std::string text = err.text();
    EXPECT_EQ(text.find("no\n"), std::string::npos);
    EXPECT_NE(text.find("A::b) yes\n"), std::string::npos);
}

TEST_F(LogUtilTest, AnotherLoggerNeverReachesStandardError)
{
    StreamLogger other;
    // OSTREAM is set on the default logger only; the line sent to other must still stay off
    // standard error while the default's line lands there.
    LogUtil::defaultLogMsg()->set_flags(ACE_Log_Msg::OSTREAM);
    StderrCapture err;
    EXPECT_GT(LogUtil::logErrorTo(other.get(), "A::b", "to other\n"), 0);
    EXPECT_GT(LogUtil::logErrorTo(nullptr, "A::b", "to default\n"), 0);
    const std::string text = err.text();
    EXPECT_EQ(text.find("to other"), std::string::npos);
    EXPECT_NE(text.find("A::b) to default\n"), std::string::npos);
    EXPECT_NE(other.text().find("A::b) to other\n"), std::string::npos);
    EXPECT_EQ(other.text().find("to default"), std::string::npos);
}

TEST_F(LogUtilTest, SilenceWritesNothingButStillCounts)
{
    // After silence(nullptr) the default logger writes nothing, yet each call still returns the
    // length its line would have had.
    LogUtil::silence(nullptr);
    StderrCapture err;
    // Only the length matters: 26 characters match the timestamp's width, so the size equals that
    // of the line that would have been written.
    const std::string expected = "ERR (" + pid() + "|" + tid() + "|" + std::string(26, 't') + " A::b) hidden\n";
    EXPECT_EQ(LogUtil::logError("A::b", "%s\n", "hidden"), static_cast<int>(expected.size()));
    EXPECT_GT(LogUtil::logErrorAlways("A::b", "x\n"), 0);
    EXPECT_EQ(err.text(), "");
}

TEST_F(LogUtilTest, FailingStreamIsCaughtAndReported)
{
    struct FailingBuffer : std::streambuf {
        // Returning EOF from overflow makes every write fail, which sets badbit and, with the
        // exception mask below, throws ios_base::failure.
        int overflow(int) override { return EOF; }
    } buffer;
    std::ostream failing(&buffer);
    failing.exceptions(std::ios::badbit);
    ACE_Log_Msg logger;
    logger.msg_ostream(&failing);
    LogUtil::defaultLogMsg()->set_flags(ACE_Log_Msg::OSTREAM);
    StderrCapture err;
    // The failure is caught inside: -1 is returned and a "::logFunction: caught" report opens the
    // standard error text.
    EXPECT_EQ(LogUtil::logErrorTo(&logger, "A::b", "x\n"), -1);
    EXPECT_EQ(err.text().rfind("::logFunction: caught std:::ios_base::failure ", 0), 0u);
    logger.msg_ostream(nullptr);
    // The flags and the lock are back: the next line is written normally.
    StderrCapture after;
    EXPECT_GT(LogUtil::logError("A::b", "after\n"), 0);
    EXPECT_NE(after.text().find("after"), std::string::npos);
}

TEST_F(LogUtilTest, LocklessFormsWriteOnlyToTheDefaultLogFile)
{
    char dir[] = "/tmp/vlq-log-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/app.log";
    // With no default log file set, the lockless form writes nothing, returns 0 and creates no
    // file.
    EXPECT_EQ(LogUtil::logLockless(LogUtil::ERR, "nothing\n"), 0);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);

    LogUtil::setDefaultLogFile(path);
    // The directory is the file path up to its last "/".
    EXPECT_EQ(LogUtil::defaultLogDirectory(), dir);
    StderrCapture err;
    EXPECT_GT(LogUtil::logLockless(LogUtil::ERR, "one $$P\n"), 0);
    // The file receives just the messages, with "$$P" expanded and no tag prefix, and nothing goes
    // to standard error.
    EXPECT_GT(LogUtil::logLocklessAlways(LogUtil::DBG, "two\n"), 0);
    EXPECT_EQ(err.text(), "");
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), "one " + pid() + "\ntwo\n");

    LogUtil::setDefaultLogFile("app.log");
    // With no "/" in the name the directory is ".".
    EXPECT_EQ(LogUtil::defaultLogDirectory(), ".");
    LogUtil::setDefaultLogFile("/var/log/x/app.log");
    EXPECT_EQ(LogUtil::defaultLogDirectory(), "/var/log/x");
    LogUtil::setDefaultLogFile("");
    ::unlink(path.c_str());
    ::rmdir(dir);
}

TEST_F(LogUtilTest, LinesFromManyThreadsStayWhole)
{
    StreamLogger sink;
    LogUtil::defaultLogMsg()->set_flags(ACE_Log_Msg::OSTREAM);
    const int threads = 8;
    const int lines = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each worker pads its lines with 64 copies of its own letter, 'a' + t, so a line built
        // from two writers breaks the regex below.
        workers.emplace_back([&sink, t] {
            for (int i = 0; i < lines; ++i) {
                LogUtil::logInfoTo(sink.get(), "Worker::run", "thread %d line %d %s\n", t, i,
                                   std::string(64, 'a' + t).c_str());
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    std::istringstream all(sink.text());
    std::string line;
    int count = 0;
    // "([a-h])\\2{63}" demands 64 identical letters; the check inside the loop ties that letter to
    // the thread number in the same line.
    const std::regex whole(std::string("INF \\(") + pid() + "\\|\\d+\\|" + kTime +
                           " Worker::run\\) thread (\\d) line \\d+ ([a-h])\\2{63}");
    while (std::getline(all, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1].str()));
        ++count;
    }
    // All 8 × 300 = 2400 lines must be present and whole.
    EXPECT_EQ(count, threads * lines);
}
