// The log output that -v sets once the options are built.
#include <ace/Log_Msg.h>

#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "LogUploaderOptions.h"
#include "LogshipTestSupport.h"

namespace {

// Parses a fixed command line against the config directory `dir`, with `count` copies of -v
// appended after the positional argument, so each call yields a fresh Parsed run.
logshiptest::Parsed withVerbosity(const logshiptest::ConfigDir& dir, int count)
{
    std::vector<std::string> args = {"-c", dir.path(), "-n", "-d", "D", "a.tgz"};
    for (int i = 0; i < count; ++i)
        args.push_back("-v");
    return logshiptest::runLogship(args);
}

} // namespace

TEST(VerbosityTest, EachVerboseOptionOpensOneMoreLevel)
{
    logshiptest::ConfigDir dir;
    // Expected mask for each count, indexed by count - 1; counts 3, 4 and 5 expect the same mask,
    // so a -v past the third adds nothing more.
    const unsigned long masks[] = {0x3a8, 0x3b8, 0x3bc, 0x3bc, 0x3bc};
    for (int count = 1; count <= 5; ++count) {
        const logshiptest::Parsed run = withVerbosity(dir, count);
        vlqtest::LogStateGuard logState;
        run->applyVerbosity();
        ACE_Log_Msg* logger = LogUtil::defaultLogMsg();
        // The process mask and the thread mask must both match, so applyVerbosity is checked for
        // each of them.
        EXPECT_EQ(logger->priority_mask(ACE_Log_Msg::PROCESS), masks[count - 1]) << count;
        EXPECT_EQ(logger->priority_mask(ACE_Log_Msg::THREAD), masks[count - 1]) << count;
    }
}

TEST(VerbosityTest, WithoutVerboseNothingIsLogged)
{
    logshiptest::ConfigDir dir;
    const logshiptest::Parsed run = withVerbosity(dir, 0);
    // Silencing cannot be undone in this process.
    const std::string text = vlqtest::runInChild([&]() -> std::string {
        logshiptest::FdCapture err(2);
        LogUtil::logErrorAlways("VerbosityTest", "before\n");
        run->applyVerbosity();
        LogUtil::logErrorAlways("VerbosityTest", "forced\n");
        LogUtil::logError("VerbosityTest", "plain\n");
        return err.text();
    });
    // The line logged before applyVerbosity shows that the capture works; with no -v given, even
    // the Always form written after it is silenced.
    EXPECT_NE(text.find("VerbosityTest) before\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("forced"), std::string::npos) << text;
    EXPECT_EQ(text.find("plain"), std::string::npos) << text;
}
