// Both option sets registered with a real parser: values from configuration
// files read in turn and then from the command line, the last one winning,
// and refusals that stop the parse.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AuthConfigOptions.h"
#include "GeneralConfigOptions.h"
#include "LogCapture.h"
#include "OptionSetTestSupport.h"
#include "ProgOptionsTestSupport.h"
#include "ScratchDir.h"

using optsettest::HandlerOutcome;
using optsettest::ParamDef;
using optsettest::runHandler;
using vlqtest::Argv;

namespace {

// After a parse this shows the mask set by the last verbosity value that was applied.
unsigned long processMask()
{
    return LogUtil::defaultLogMsg()->priority_mask(ACE_Log_Msg::PROCESS);
}

// A program's options over a configuration directory: "qsr.config", then
// "proxy.config", then "seq.config", then the command line. Each occurrence
// is offered to the sets in turn; what no set takes is recorded.
class ConfigDirOptions : public VLQ::ProgOptImpl {
public:
    // auth is registered before general, and onOption offers each occurrence to auth first, so
    // general is asked only when auth declines.
    explicit ConfigDirOptions(const std::string& dir) : general("zvtool"), dir_(dir)
    {
        for (const ParamDef& def : auth.getParamDefs()) {
            addParamDef(def);
        }
        for (const ParamDef& def : general.getParamDefs()) {
            addParamDef(def);
        }
    }

    void onOption(const ParamDef& def, const std::string& value) override
    {
        if (!auth.onOption(def, value) && !general.onOption(def, value)) {
            // A definition that neither set claims is recorded by its essential name, so unclaimed
            // options show up in the test results without aborting.
            unexpected.push_back(def.getEssentialName());
        }
    }
    // Unknown command-line text and unknown file lines go into the same list; the fatal flag of a
    // file line is dropped.
    void onUnexpectedOption(const std::string& text) override { unexpected.push_back(text); }
    void onUnexpectedFileOption(const std::string& line, bool) override { unexpected.push_back(line); }
    std::string getDescription(const std::vector<std::string>&) override { return ""; }
    std::string getSampleConfigHeader() override { return ""; }
    std::string getAdditionalText() override { return ""; }
    std::string getUsageEpilogue() override { return ""; }
    std::string getSecondConfigFile() override { return dir_ + "/qsr.config"; }
    std::string getThirdConfigFile() override { return dir_ + "/proxy.config"; }
    std::string getMainConfigFile() override { return dir_ + "/seq.config"; }
    // Readability is tested by opening the file, so files a test leaves out fail here, and the
    // cases show the parse goes on without them.
    bool canReadConfigFile(std::string path) override { return std::ifstream(path).is_open(); }

    AuthConfigOptions auth;
    GeneralConfigOptions general;
    std::vector<std::string> unexpected;

private:
    std::string dir_;
};

// Contents for the three files in reading order; a default Files writes none of them.
struct Files {
    const char* qsr = nullptr; // nullptr: no such file
    const char* proxy = nullptr;
    const char* seq = nullptr;
};

struct Parsed {
    // Held by pointer so Parsed can be returned without copying or moving the option object.
    std::unique_ptr<ConfigDirOptions> options;
    HandlerOutcome outcome; // what the parse wrote, and its abort
};

// Writes the files to a fresh directory and parses them and the command
// line; the log state is the caller's to guard.
Parsed parseWith(const Files& files, std::vector<std::string> args)
{
    ScratchDir dir;
    const std::pair<const char*, const char*> named[] = {
        {"qsr.config", files.qsr}, {"proxy.config", files.proxy}, {"seq.config", files.seq}};
    for (const auto& [name, content] : named) {
        if (content != nullptr) {
            dir.write(name, content);
        }
    }
    Parsed parsed;
    parsed.options = std::make_unique<ConfigDirOptions>(dir.path().string());
    // The program name is put in as argv[0], so each case lists only the options.
    args.insert(args.begin(), "zvtool");
    Argv argv(args);
    // runHandler catches the AbortApp from a refusing handler, so a refused value ends the parse
    // here and its details land in outcome.
    parsed.outcome = runHandler([&] { parsed.options->parse(argv.argc(), argv.argv(), true, false); });
    return parsed;
}

} // namespace

TEST(OptionSetsPrecedenceTest, LaterSourcesWin)
{
    vlqtest::LogStateGuard logState;
    struct Case {
        const char* name;
        Files files;
        std::vector<std::string> args;
        const char* tokenPath;
        uint32_t refreshMinutes;
        int verbosity;
    };
    // Option names in files match in any letter case, with ':' or '=' and spaces around it, and
    // '#' starts a trailing comment. The refresh time reads "0x10" as 16 and "010" as 8, and the
    // token path "None" becomes empty.
    const Case cases[] = {
        {"defaults", {}, {}, "/var/lib/mirelund/auth/", 5, 1},
        {"qsr.config alone",
         {"Token Path: /q\nToken Refresh Time: 7\nVerbosity Level: 2\n"},
         {},
         "/q",
         7,
         2},
        {"proxy.config over qsr.config",
         {"Token Path: /q\nToken Refresh Time: 7\n", "token path = /p\n"},
         {},
         "/p",
         7,
         1},
        {"seq.config over both",
         {"Token Path: /q\n", "Token Path: /p\nVerbosity Level: 3\n", "TOKEN PATH : /s # a comment\n"},
         {},
         "/s",
         5,
         3},
        {"command line over every file",
         {"Token Path: /q\n", "Token Path: /p\n", "Token Path: /s\nToken Refresh Time: 0x10\nVerbosity Level: 9\n"},
         {"--token-path", "/c", "-v", "4"},
         "/c",
         16,
         4},
        {"none in any case",
         {nullptr, nullptr, "Token Path: /s\n"},
         {"--token-path=None"},
         "",
         5,
         1},
        {"last occurrence within one file",
         {nullptr, nullptr, "Verbosity Level: 5\nVerbosity Level: 0\nToken Refresh Time: 010\n"},
         {},
         "/var/lib/mirelund/auth/",
         8,
         0},
        {"repeated on the command line",
         {},
         {"--verbosity=2", "--token-refresh-time", "3", "--verbosity", "6"},
         "/var/lib/mirelund/auth/",
         3,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = parseWith(c.files, c.args);
        const ConfigDirOptions* options = parsed.options.get();
        EXPECT_FALSE(parsed.outcome.aborted);
        EXPECT_EQ(parsed.outcome.stderrText, "");
        EXPECT_EQ(options->unexpected, std::vector<std::string>());
        EXPECT_EQ(options->auth.tokenPath, c.tokenPath);
        EXPECT_EQ(options->auth.tokenRefreshTimeMinutes, c.refreshMinutes);
        EXPECT_EQ(options->general.verbosity, c.verbosity);
        EXPECT_EQ(options->general.configuredVerbosity, c.verbosity);
        // The mask follows whichever verbosity was applied last; in "last occurrence within one
        // file" that is 0, so the mask is 0.
        EXPECT_EQ(processMask(), verbosityToPriorityMask(c.verbosity));
    }
}

TEST(OptionSetsPrecedenceTest, SwitchesFromFilesAndCommandLine)
{
    vlqtest::LogStateGuard logState;
    // "Disable QSR Debug" stands alone in a file, with no value, and still turns qsrDebug off.
    const Parsed fromFile = parseWith({"Disable QSR Debug\n", "Force FIPS: off\n", "gRPC Verbosity Level: 0\n"},
                                      {"--qsr-verbosity", "5"});
    EXPECT_FALSE(fromFile.outcome.aborted);
    EXPECT_FALSE(fromFile.options->general.qsrDebug);
    EXPECT_TRUE(fromFile.options->general.forceFipsGiven);
    EXPECT_FALSE(fromFile.options->general.forceFips);
    EXPECT_EQ(fromFile.options->general.grpcVerbosity, 0);
    EXPECT_EQ(fromFile.options->general.qsrVerbosity, 5);

    // The command line's --force-fips=On overrides the file's off and brings the platform warning
    // with it.
    const Parsed fromCmdLine = parseWith({nullptr, nullptr, "Force FIPS: off\n"}, {"--disable-qsr-debug", "--force-fips=On"});
    EXPECT_FALSE(fromCmdLine.outcome.aborted);
    EXPECT_EQ(fromCmdLine.outcome.stderrText, "Warning: 'Force Fips: on' will have no effect on this platform\n");
    EXPECT_FALSE(fromCmdLine.options->general.qsrDebug);
    EXPECT_TRUE(fromCmdLine.options->general.forceFips);
}

// Values applied before a refusal stay, and nothing after it is applied.
TEST(OptionSetsPrecedenceTest, RefusalStopsTheParse)
{
    vlqtest::LogStateGuard logState;
    {
        SCOPED_TRACE("in the first file: later files and the command line are not read");
        // The -1 refresh time is refused in qsr.config after Token Path /q was applied. The
        // Verbosity Level 3 after it, seq.config's /s and the command line are never applied.
        const Parsed parsed = parseWith({"Token Path: /q\nToken Refresh Time: -1\nVerbosity Level: 3\n", nullptr,
                                         "Token Path: /s\n"},
                                        {"--token-path", "/c"});
        EXPECT_TRUE(parsed.outcome.aborted);
        EXPECT_EQ(parsed.outcome.method, "AuthConfigOptions::onTokenRefreshTimeMinutes");
        EXPECT_EQ(parsed.outcome.stderrText,
                  "Error: Invalid token refresh time value \"-1\". It must be a positive integer.\n");
        EXPECT_EQ(parsed.options->auth.tokenPath, "/q");
        EXPECT_EQ(parsed.options->auth.tokenRefreshTimeMinutes, 5u);
        EXPECT_EQ(parsed.options->general.verbosity, 1);
    }
    {
        SCOPED_TRACE("on the command line: the files' values stay");
        const Parsed parsed =
            parseWith({nullptr, nullptr, "Verbosity Level: 4\nForce FIPS: ON\n"}, {"--verbosity=x", "-v", "2"});
        EXPECT_TRUE(parsed.outcome.aborted);
        EXPECT_EQ(parsed.outcome.method, "GeneralConfigOptions::onVerbosity");
        EXPECT_EQ(parsed.outcome.stderrText, "Warning: 'Force Fips: on' will have no effect on this platform\n"
                                             "Error: Invalid Verbosity argument.\n"
                                             "Run \"zvtool -h full\" for help.\n");
        EXPECT_EQ(parsed.options->general.verbosity, 4);
        EXPECT_EQ(processMask(), 0x3b8u);
    }
    {
        SCOPED_TRACE("an empty token path on the command line");
        // An empty token path is refused with its own message and no help hint, and the default
        // path remains.
        const Parsed parsed = parseWith({}, {"--token-path="});
        EXPECT_TRUE(parsed.outcome.aborted);
        EXPECT_EQ(parsed.outcome.method, "AuthConfigOptions::onAuthTokenPath");
        EXPECT_EQ(parsed.outcome.stderrText, "Error: Auth Token Path option requires an argument.\n");
        EXPECT_EQ(parsed.options->auth.tokenPath, "/var/lib/mirelund/auth/");
    }
}
