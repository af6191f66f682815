// The default-logging start-up: its option words, and real start-ups through
// an ACE service configuration file in a child process (the service
// configurator and the logging flags are process-wide).
#include <ace/Log_Msg.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "DefaultLoggingOptions.h"
#include "LogCapture.h"
#include "LogDirectory.h"
#include "LogFilesRotator.h"
#include "LogUtil.h"
#include "ScratchDir.h"

using VLQ::DefaultLoggingOptions;

namespace {

// Returns the whole contents of a file; a file that cannot be opened reads as an empty string.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds one service configuration line that loads ACE's logging strategy with the given words as
// its quoted parameter string.
std::string loggerDirective(const std::string& words)
{
    return "dynamic Logger Service_Object * ACE:_make_ACE_Logging_Strategy() \"" + words + "\"\n";
}

} // namespace

// One parse case: the configuration text; the expected file, interval, file count and size; the
// ACE_Log_Msg flags the parse leaves set; and the exact standard-error text.
struct OptionsCase {
    const char* name;
    std::string config;
    std::string logFile;
    long interval;
    unsigned files;
    size_t size;
    unsigned long flagsAdded;
    std::string errors;
};

class DefaultLoggingOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(DefaultLoggingOptionsTest, ReadsTheQuotedWords)
{
    const OptionsCase& c = GetParam();
    ::setenv("VLQ_TEST_LOG_NAME", "from-env.log", 1);
    vlqtest::LogStateGuard state;
    // Flags are cleared before parsing, so flagsAdded is exactly what the -f word turned on.
    ACE_Log_Msg::instance()->clr_flags(~0UL);
    vlqtest::StderrCapture capture;
    const DefaultLoggingOptions options = DefaultLoggingOptions::parse(c.config, "/default/app.log");
    const unsigned long flags = ACE_Log_Msg::instance()->flags();
    EXPECT_EQ(capture.text(), c.errors);
    EXPECT_EQ(options.logFile, c.logFile);
    EXPECT_EQ(options.intervalSeconds, c.interval);
    EXPECT_EQ(options.files, c.files);
    EXPECT_EQ(options.sizeBytes, c.size);
    EXPECT_EQ(flags, c.flagsAdded);
}

// 2 MiB, 2 × 1024 × 1024, the size kept when no -m word is given.
const size_t k2MiB = 2097152;

// The cases show how the words are read. Without a closing pair of quotes nothing is read and the
// defaults (10 s, 10 files, 2 MiB) stay. -m counts KiB (512 gives 524288) and -i accepts hex (0x1e
// gives 30). -o is accepted silently. Flag names joined by | are OR-ed, while unknown or
// lower-case names are ignored silently. Each unknown letter writes one line and reading goes on,
// as -N 4 after -x shows. Words not starting with - are skipped, and $NAME is replaced from the
// environment.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultLoggingOptionsTest,
    testing::Values(
        OptionsCase{"NoQuotes", "dynamic Logger Service_Object * ACE:_make_ACE_Logging_Strategy() -s /x.log",
                    "/default/app.log", 10, 10, k2MiB, 0, ""},
        OptionsCase{"OneQuote", "\"-s /x.log", "/default/app.log", 10, 10, k2MiB, 0, ""},
        OptionsCase{"SizeIntervalAndUnknownK", loggerDirective("-m 512 -i 0x1e -k host:1"), "/default/app.log", 30, 10,
                    524288, 0, "LogUtil::startDefaultLogging: unknown option 'k'\n"},
        OptionsCase{"FileCountAndPath", loggerDirective("-o -N 3 -s /var/log/x/y.log"), "/var/log/x/y.log", 10, 3,
                    k2MiB, 0, ""},
        OptionsCase{"FlagsJoined", loggerDirective("-f STDERR|OSTREAM"), "/default/app.log", 10, 10, k2MiB,
                    ACE_Log_Msg::STDERR | ACE_Log_Msg::OSTREAM, ""},
        OptionsCase{"EveryFlag", loggerDirective("-f LOGGER|VERBOSE|VERBOSE_LITE|SILENT|SYSLOG"), "/default/app.log", 10,
                    10, k2MiB, 2 | 16 | 32 | 64 | 128, ""},
        OptionsCase{"UnknownFlagName", loggerDirective("-f BOGUS|stderr"), "/default/app.log", 10, 10, k2MiB, 0, ""},
        OptionsCase{"LettersWithoutEffect", loggerDirective("-w -p INFO -x -N 4"), "/default/app.log", 10, 4, k2MiB, 0,
                    "LogUtil::startDefaultLogging: unknown option 'w'\n"
                    "LogUtil::startDefaultLogging: unknown option 'p'\n"
                    "LogUtil::startDefaultLogging: unknown option 'x'\n"},
        OptionsCase{"OptionsAmongOtherWords", loggerDirective("word -N 2 other"), "/default/app.log", 10, 2, k2MiB, 0,
                    ""},
        OptionsCase{"EnvironmentSubstituted", loggerDirective("-s /logs/$VLQ_TEST_LOG_NAME"), "/logs/from-env.log", 10,
                    10, k2MiB, 0, ""}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

class DefaultLoggingStartUp : public testing::Test {
protected:
    // Runs the start-up in a child with the log directory in the scratch
    // folder; the body reports what it saw.
    std::string startInChild(const std::string& config, const std::function<std::string(const std::string&)>& after)
    {
        const auto configFile = dir.write("svc.conf", config);
        return vlqtest::runInChild([&] {
            VLQ::setLogDirectory(dir.path().string());
            // Opens every priority mask, so no line the body writes is filtered out.
            vlqtest::LogStateGuard::setMasks(~0UL);
            std::string logFile = (dir.path() / "default.log").string();
            LogUtil::startDefaultLogging(configFile.string(), logFile);
            // The body gets logFile after startDefaultLogging, which replaces it with the
            // service's -s path when one is given, as the first start-up test shows.
            return after(logFile);
        });
    }

    ScratchDir dir;
};

TEST_F(DefaultLoggingStartUp, SendsTheLogToTheServiceFileAndRotatesIt)
{
    // Creates a legacy folder for the rotator to remove at construction; the body reports legacy=0
    // once it is gone.
    std::filesystem::create_directories(dir.path() / "kestrelmap");
    const std::string app = (dir.path() / "app.log").string();
    // -N 3 keeps three files, -m 1 sets a 1 KiB limit (logged as Size: 1024) and -i 1 checks the
    // file every second.
    const std::string result = startInChild(loggerDirective("-s " + app + " -f OSTREAM -N 3 -m 1 -i 1"),
                                            [&](const std::string& logFile) {
        std::string seen = "file=" + logFile + "\n";
        vlqtest::StderrCapture capture;
        // Forty lines are well over 1024 bytes, so the next check must rotate.
        for (int i = 0; i < 40; ++i) {
            LogUtil::logInfo("Test::fill", "line %d of the first file\n", i);
        }
        // Sleeps just past the 1 s interval, which began when the file was registered during the
        // start-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        // Runs one pass directly instead of waiting for the worker's 10 s idle timeout.
        VLQ::LogFilesRotator::instance()->onTimeout();
        LogUtil::logInfo("Test::fill", "after rotation\n");
        seen += "stderr=" + capture.text() + "\n";
        seen += "legacy=" + std::to_string(std::filesystem::exists(dir.path() / "kestrelmap")) + "\n";
        return seen;
    });
    // The empty stderr shows that OSTREAM alone sent the lines to the file, and file= shows that
    // the service's -s path replaced the default log file.
    EXPECT_EQ(result, "file=" + app + "\nstderr=\nlegacy=0\n");
    // The rotated copy holds the start-up line and the last fill line, while the live file holds
    // only what came after the rotation.
    const std::string first = readAll(app + ".1");
    EXPECT_NE(first.find("LogUtil::startDefaultLogging) Default logging started. File: " + app +
                         "; Interval: 1; Num: 3; Size: 1024\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("line 39 of the first file\n"), std::string::npos);
    EXPECT_NE(readAll(app).find("after rotation\n"), std::string::npos);
    EXPECT_EQ(readAll(app).find("first file"), std::string::npos);
}

TEST_F(DefaultLoggingStartUp, TheServiceFlagsReplaceStandardErrorAndStream)
{
    // Both flags are set before each start-up, to see which ones the service's -f word keeps.
    const unsigned long both = ACE_Log_Msg::STDERR | ACE_Log_Msg::OSTREAM;
    // (-s would set OSTREAM in the service itself.)
    const struct {
        std::string words;
        unsigned long flags; // of STDERR and OSTREAM after the start-up
    } cases[] = {
        {"-N 3 -m 64", 0},
        {"-N 3 -f STDERR", ACE_Log_Msg::STDERR},
    };
    // Without -f both flags are cleared; -f STDERR keeps STDERR and clears OSTREAM.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const auto configFile = dir.write("svc.conf", loggerDirective(c.words));
        const std::string result = vlqtest::runInChild([&] {
            VLQ::setLogDirectory(dir.path().string());
            ACE_Log_Msg::instance()->set_flags(both);
            std::string logFile = (dir.path() / "default.log").string();
            LogUtil::startDefaultLogging(configFile.string(), logFile);
            return std::to_string(ACE_Log_Msg::instance()->flags() & both);
        });
        EXPECT_EQ(result, std::to_string(c.flags));
    }
}

TEST_F(DefaultLoggingStartUp, WithoutALoggerServiceStillRegistersTheFile)
{
    // With no logger service, the default file is still created and registered with the rotator
    // under that path.
    const std::string result = startInChild("# no services here\n", [](const std::string& logFile) {
        auto items = VLQ::LogFilesRotator::instance()->items();
        return logFile + " registered=" + std::to_string(items.count(logFile));
    });
    EXPECT_EQ(result, (dir.path() / "default.log").string() + " registered=1");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "default.log"));
}

TEST_F(DefaultLoggingStartUp, AFailedServiceConfiguratorSaysSoAndGoesOn)
{
    // The configuration file does not exist, so the start-up reports to standard error and still
    // writes a notice into the default log file.
    const auto missing = dir.path() / "missing.conf";
    const std::string result = vlqtest::runInChild([&] {
        std::string logFile = (dir.path() / "default.log").string();
        vlqtest::StderrCapture capture;
        LogUtil::startDefaultLogging(missing.string(), logFile);
        return capture.text();
    });
    EXPECT_NE(result.find("LogUtil::startDefaultLogging: default logging not started: "), std::string::npos)
        << result;
    EXPECT_NE(readAll(dir.path() / "default.log")
                  .find("Failed to open log file service. This will not affect operation other than log reporting.\n"),
              std::string::npos);
}

TEST_F(DefaultLoggingStartUp, ALogFileThatCannotBeMadeSaysWhy)
{
    // The folder under /proc cannot be created, so the log file cannot be opened and standard
    // error names the path that failed.
    const auto configFile = dir.write("svc.conf", loggerDirective("-s /proc/no-such-dir/app.log -f OSTREAM"));
    const std::string stderrText = vlqtest::runInChild([&] {
        vlqtest::StderrCapture capture;
        std::string logFile;
        LogUtil::startDefaultLogging(configFile.string(), logFile);
        return capture.text();
    });
    EXPECT_NE(stderrText.find("LogUtil::startDefaultLogging: default logging not started: /proc/no-such-dir"),
              std::string::npos)
        << stderrText;
}
