// The general option set: declarations, the log mask it sets, its handlers
// and setters, and verbosityToPriorityMask.
#include <gtest/gtest.h>

#include <ace/Log_Msg.h>

#include <climits>
#include <optional>

#include "AuthConfigOptions.h"
#include "GeneralConfigOptions.h"
#include "LogCapture.h"
#include "OptionSetTestSupport.h"

using optsettest::fieldsOf;
using optsettest::HandlerOutcome;
using optsettest::ParamDef;
using optsettest::runHandler;

namespace {

// The file an AbortApp from a handler reports, compared with HandlerOutcome::file; it carries no
// extension.
const char* const kSourceFile = "cpp/src/zuvazirad/lib/GeneralConfigOptions";
// What printHelpHint writes for the program name "zvtool"; every refusal in these tests is
// expected to end with it.
const char* const kHint = "Run \"zvtool -h full\" for help.\n";

// The process-wide priority mask of the default ACE log, which the set lowers when it is built and
// which onVerbosity and setVerbosity change.
unsigned long processMask()
{
    return LogUtil::defaultLogMsg()->priority_mask(ACE_Log_Msg::PROCESS);
}

// The per-thread mask of the same log, read only to show that building the set leaves it alone.
unsigned long ownMask()
{
    return LogUtil::defaultLogMsg()->priority_mask(ACE_Log_Msg::THREAD);
}

// Every test builds the set, which narrows the process log mask; the guard
// puts the log back afterwards.
class GeneralConfigOptionsTest : public ::testing::Test {
protected:
    vlqtest::LogStateGuard logState;
};

} // namespace

// Levels at or below 0 give 0, level 1 gives 0x180, and each level up to 6 adds bits: for example,
// 2 gives 0x3a0 and 3 adds 0x8 for 0x3a8. Every level above 6, up to INT_MAX, is capped at level
// 6's 0x3be.
TEST(VerbosityToPriorityMaskTest, EachLevelAddsItsPriorities)
{
    struct Case {
        int level;
        unsigned long mask;
    };
    const Case cases[] = {
        {INT_MIN, 0}, {-5, 0},      {-1, 0},     {0, 0},      {1, 0x180},   {2, 0x3a0},
        {3, 0x3a8},   {4, 0x3b8},   {5, 0x3bc},  {6, 0x3be},  {7, 0x3be},   {100, 0x3be},
        {INT_MAX, 0x3be},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verbosityToPriorityMask(c.level), c.mask) << c.level;
        // EMG stays clear at every level, so no verbosity ever enables it.
        EXPECT_EQ(verbosityToPriorityMask(c.level) & LogUtil::EMG, 0u) << c.level;
    }
    // Named, the levels that matter most: INF comes before NTC.
    EXPECT_EQ(verbosityToPriorityMask(1), static_cast<unsigned long>(LogUtil::ERR | LogUtil::CRI));
    EXPECT_EQ(verbosityToPriorityMask(3) & LogUtil::INF, static_cast<unsigned long>(LogUtil::INF));
    EXPECT_EQ(verbosityToPriorityMask(3) & LogUtil::NTC, 0u);
}

// fieldsOf turns every ParamDef field into text, so the five definitions must match in full and in
// this order. The fields given are short name, long name, file name, argument mode, argument name,
// help, group and default, and the last two options have no default.
TEST_F(GeneralConfigOptionsTest, DeclaresFiveOptionsInListingOrder)
{
    ParamDef verbosity('v', "verbosity", "Verbosity Level", ParamDef::ArgRequired, "verbositylevel",
                       "How much output to print:\n"
                       "0 quiet, no messages\n"
                       "1 error messages only\n"
                       "2 errors and connection info\n"
                       "3 errors, connection info, startup and shutdown\n"
                       "4 errors, connection info, startup/shutdown, and test start/finish/cancel\n"
                       "5 verbose, all messages, including debug.\n",
                       "General Options", "1");
    ParamDef grpc(0, "grpc-verbosity", "gRPC Verbosity Level", ParamDef::ArgRequired, "verbositylevel",
                  "Verbosity level applied to gRPC message logging.", "General Options", "1");
    ParamDef qsr(0, "qsr-verbosity", "QSR Verbosity Level", ParamDef::ArgRequired, "verbositylevel",
                 "Verbosity level applied to QSR message logging.", "General Options", "3");
    ParamDef qsrDebug(0, "disable-qsr-debug", "Disable QSR Debug", ParamDef::NoArg,
                      "presence disables qsr debug logs", "Disable output of outgoing messages to the QSR.",
                      "Debug Options");
    ParamDef fips(0, "force-fips", "Force FIPS", ParamDef::ArgRequired, "on/off",
                  "Force FIPS 140-3 compliant cryptography", "Advanced Options");
    const GeneralConfigOptions options("zvtool");
    EXPECT_EQ(fieldsOf(options.getParamDefs()), fieldsOf({verbosity, grpc, qsr, qsrDebug, fips}));
    EXPECT_STREQ(GeneralConfigOptions::kAdvancedOptions, "Advanced Options");
    EXPECT_STREQ(GeneralConfigOptions::kDeprecatedOptions, "Deprecated Options");
}

TEST_F(GeneralConfigOptionsTest, ConstructionSetsTheProcessMaskOfLevelOne)
{
    // The masks are first raised to level 6's 0x3be, so the drop to level 1's 0x180 below can only
    // come from the constructor.
    vlqtest::LogStateGuard::setMasks(0x3be);
    const GeneralConfigOptions options("zvtool");
    EXPECT_EQ(processMask(), 0x180u);
    EXPECT_EQ(ownMask(), 0x3beu); // a logger's own mask is never touched

    EXPECT_EQ(options.programName, "zvtool");
    EXPECT_EQ(options.verbosity, 1);
    EXPECT_EQ(options.configuredVerbosity, 1);
    EXPECT_EQ(options.grpcVerbosity, 1);
    EXPECT_EQ(options.configuredGrpcVerbosity, 1);
    EXPECT_EQ(options.qsrVerbosity, 3);
    EXPECT_EQ(options.configuredQsrVerbosity, 3);
    // qsrDebug starts on, and forceFipsGiven false records that no Force FIPS value has been read
    // yet.
    EXPECT_TRUE(options.qsrDebug);
    EXPECT_FALSE(options.forceFips);
    EXPECT_FALSE(options.forceFipsGiven);
}

// One table drives all three verbosity handlers through member pointers, and every input case is
// run against each handler on a freshly built set.
TEST_F(GeneralConfigOptionsTest, VerbosityHandlers)
{
    struct Handler {
        const char* name;
        void (GeneralConfigOptions::*handle)(const std::string&);
        int GeneralConfigOptions::*level;
        // configured is the value read from configuration; on success each handler must move it
        // together with the level in force.
        int GeneralConfigOptions::*configured;
        const char* error;
        // The line the abort must report, which pins down each handler's own refusal site.
        unsigned line;
        const char* label;
        // Only onVerbosity changes the process mask; after the gRPC and QSR handlers it stays at
        // level 1's 0x180 from construction.
        bool setsMask;
    };
    const Handler handlers[] = {
        {"verbosity", &GeneralConfigOptions::onVerbosity, &GeneralConfigOptions::verbosity,
         &GeneralConfigOptions::configuredVerbosity, "Error: Invalid Verbosity argument.\n", 156,
         "GeneralConfigOptions::onVerbosity", true},
        {"grpc", &GeneralConfigOptions::onGrpcVerbosity, &GeneralConfigOptions::grpcVerbosity,
         &GeneralConfigOptions::configuredGrpcVerbosity, "Error: Invalid gRPC Verbosity argument.\n", 179,
         "GeneralConfigOptions::onGrpcVerbosity", false},
        {"qsr", &GeneralConfigOptions::onQsrVerbosity, &GeneralConfigOptions::qsrVerbosity,
         &GeneralConfigOptions::configuredQsrVerbosity, "Error: Invalid QSR Verbosity argument.\n", 203,
         "GeneralConfigOptions::onQsrVerbosity", false},
    };
    struct Case {
        const char* value;
        std::optional<int> level; // none: refused
    };
    // In these cases, empty text counts as 0, leading zeros are ignored, and values above 6 become
    // 6. Any sign, space, letter or hex prefix is refused.
    const Case cases[] = {
        {"0", 0},
        {"", 0},
        {"2", 2},
        {"5", 5},
        {"6", 6},
        {"9", 6},
        {"007", 6},
        {"0002", 2},
        // Too large for 32 bits: still the highest level, never silence.
        {"4294967296", 6},
        {"4294967297", 6},
        {"99999999999999999999999999", 6},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1a", std::nullopt},
        {"v", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x3", std::nullopt},
    };
    for (const Handler& h : handlers) {
        for (const Case& c : cases) {
            const std::string where = std::string(h.name) + " '" + c.value + "'";
            GeneralConfigOptions options("zvtool");
            // Presetting both values to 4 lets a refusal be seen leaving them untouched and a
            // success be seen overwriting both.
            options.*h.level = 4; // as if read before
            options.*h.configured = 4;
            const HandlerOutcome outcome = runHandler([&] { (options.*h.handle)(c.value); });
            if (c.level) {
                EXPECT_FALSE(outcome.aborted) << where;
                EXPECT_EQ(outcome.stderrText, "") << where;
                EXPECT_EQ(options.*h.level, *c.level) << where;
                EXPECT_EQ(options.*h.configured, *c.level) << where;
                // After onVerbosity the mask matches the new level, so "2" gives 0x3a0; the other
                // two handlers leave level 1's mask.
                EXPECT_EQ(processMask(), verbosityToPriorityMask(h.setsMask ? *c.level : 1)) << where;
            } else {
                EXPECT_TRUE(outcome.aborted) << where;
                EXPECT_EQ(outcome.stderrText, std::string(h.error) + kHint) << where;
                EXPECT_EQ(outcome.file, kSourceFile) << where;
                EXPECT_EQ(outcome.line, h.line) << where;
                EXPECT_EQ(outcome.method, h.label) << where;
                EXPECT_EQ(outcome.message, "Parameter error") << where;
                // A refusal aborts before any value or the mask changes.
                EXPECT_EQ(options.*h.level, 4) << where;
                EXPECT_EQ(options.*h.configured, 4) << where;
                EXPECT_EQ(processMask(), 0x180u) << where;
            }
        }
    }
}

// "on" and "off" are accepted in any letter case, and both set forceFipsGiven. "on" also writes a
// warning but does not abort.
TEST_F(GeneralConfigOptionsTest, ForceFips)
{
    const char* const warning = "Warning: 'Force Fips: on' will have no effect on this platform\n";
    struct Case {
        const char* value;
        std::optional<bool> fips; // none: refused
        const char* output;
    };
    const Case cases[] = {
        {"off", false, ""},
        {"OFF", false, ""},
        {"on", true, warning},
        {"ON", true, warning},
        {"oN", true, warning},
        // The refused word is shown exactly as typed.
        {"Yes", std::nullopt, "Error: Invalid 'Force FIPS' parameter: 'Yes'. Should be on or off\n"},
        {"On ", std::nullopt, "Error: Invalid 'Force FIPS' parameter: 'On '. Should be on or off\n"},
        {"", std::nullopt, "Error: Invalid 'Force FIPS' parameter: ''. Should be on or off\n"},
        {"100%s", std::nullopt, "Error: Invalid 'Force FIPS' parameter: '100%s'. Should be on or off\n"},
        // Its control bytes escaped, so that it cannot end the line.
        {"on\nError: forged\x1b[2J", std::nullopt,
         "Error: Invalid 'Force FIPS' parameter: 'on\\x0aError: forged\\x1b[2J'. Should be on or off\n"},
    };
    // Each case builds a fresh set, so an earlier acceptance cannot hide a refusal's effect on
    // forceFips and forceFipsGiven.
    for (const Case& c : cases) {
        GeneralConfigOptions options("zvtool");
        const HandlerOutcome outcome = runHandler([&] { options.onForceFips(c.value); });
        if (c.fips) {
            EXPECT_FALSE(outcome.aborted) << c.value;
            EXPECT_EQ(outcome.stderrText, c.output) << c.value;
            EXPECT_EQ(options.forceFips, *c.fips) << c.value;
            EXPECT_TRUE(options.forceFipsGiven) << c.value;
        } else {
            EXPECT_TRUE(outcome.aborted) << c.value;
            EXPECT_EQ(outcome.stderrText, std::string(c.output) + kHint) << c.value;
            EXPECT_EQ(outcome.file, kSourceFile);
            // Every refused word aborts from the same line.
            EXPECT_EQ(outcome.line, 270u);
            EXPECT_EQ(outcome.method, "GeneralConfigOptions::onForceFips");
            EXPECT_EQ(outcome.message, "Parameter error");
            EXPECT_FALSE(options.forceFips) << c.value;
            EXPECT_FALSE(options.forceFipsGiven) << c.value;
        }
    }

    // A refusal after an accepted value keeps that value.
    GeneralConfigOptions options("zvtool");
    // "on" is accepted first, so the later refusal has a value it must not reset.
    runHandler([&] { options.onForceFips("on"); });
    EXPECT_TRUE(runHandler([&] { options.onForceFips("maybe"); }).aborted);
    EXPECT_TRUE(options.forceFips);
    EXPECT_TRUE(options.forceFipsGiven);
}

// onOption returns true and applies the value for the set's own five definitions. It returns false
// for every AuthConfigOptions definition without aborting or writing anything.
TEST_F(GeneralConfigOptionsTest, OnOptionDispatchesOnlyItsOwnOptions)
{
    GeneralConfigOptions options("zvtool");
    const std::vector<ParamDef> defs = options.getParamDefs();
    const HandlerOutcome outcome = runHandler([&] {
        EXPECT_TRUE(options.onOption(defs[0], "3"));
        EXPECT_TRUE(options.onOption(defs[1], "5"));
        EXPECT_TRUE(options.onOption(defs[2], "0"));
        // The disable-qsr-debug option takes no argument, so its value text has no effect and it
        // simply turns qsrDebug off.
        EXPECT_TRUE(options.onOption(defs[3], "not read"));
        EXPECT_TRUE(options.onOption(defs[4], "off"));
        for (const ParamDef& foreign : AuthConfigOptions().getParamDefs()) {
            EXPECT_FALSE(options.onOption(foreign, "2"));
        }
    });
    EXPECT_FALSE(outcome.aborted);
    EXPECT_EQ(options.verbosity, 3);
    // Verbosity 3 from the first call gives 0x3a8, as in the mask table.
    EXPECT_EQ(processMask(), 0x3a8u);
    EXPECT_EQ(options.grpcVerbosity, 5);
    EXPECT_EQ(options.qsrVerbosity, 0);
    EXPECT_FALSE(options.qsrDebug);
    EXPECT_TRUE(options.forceFipsGiven);
    EXPECT_FALSE(options.forceFips);
}

// setVerbosity changes the level in force and the mask but leaves configuredVerbosity at the
// handler's 2. Level 0 gives mask 0.
TEST_F(GeneralConfigOptionsTest, SettersChangeOnlyTheLevelInForce)
{
    GeneralConfigOptions options("zvtool");
    options.onVerbosity("2");
    options.setVerbosity(4);
    EXPECT_EQ(options.verbosity, 4);
    EXPECT_EQ(options.configuredVerbosity, 2);
    EXPECT_EQ(processMask(), 0x3b8u);
    options.setVerbosity(0);
    EXPECT_EQ(processMask(), 0u);
    options.setVerbosity(9); // kept as given; the mask is that of level 6
    EXPECT_EQ(options.verbosity, 9);
    EXPECT_EQ(processMask(), 0x3beu);

    // The gRPC and QSR setters store any int, even a negative one, and leave both the configured
    // values and the mask as they were.
    options.setGrpcVerbosity(42);
    options.setQsrVerbosity(-3);
    EXPECT_EQ(options.grpcVerbosity, 42);
    EXPECT_EQ(options.configuredGrpcVerbosity, 1);
    EXPECT_EQ(options.qsrVerbosity, -3);
    EXPECT_EQ(options.configuredQsrVerbosity, 3);
    // The mask is still level 6's from setVerbosity(9), which shows the other setters never touch
    // it.
    EXPECT_EQ(processMask(), 0x3beu);

    options.disableQsrDebug();
    EXPECT_FALSE(options.qsrDebug);
}

TEST_F(GeneralConfigOptionsTest, HelpHintNamesTheProgram)
{
    // The program name goes into the hint as given, with its path and space, inside the quotes.
    const GeneralConfigOptions options("/opt/bin/log tool");
    EXPECT_EQ(runHandler([&] { options.printHelpHint(); }).stderrText,
              "Run \"/opt/bin/log tool -h full\" for help.\n");
}
