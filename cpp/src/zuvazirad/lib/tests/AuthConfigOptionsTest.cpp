// The authorization option set: its declarations and its two handlers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "AuthConfigOptions.h"
#include "OptionSetTestSupport.h"

using optsettest::fieldsOf;
using optsettest::HandlerOutcome;
using optsettest::ParamDef;
using optsettest::runHandler;

namespace {

// The refusals below must report this label as their source file.
const char* const kSourceFile = "cpp/src/zuvazirad/lib/AuthConfigOptions";

} // namespace

// Builds the two expected ParamDefs by hand and compares them field by field, then checks the
// defaults stored before any option is given.
TEST(AuthConfigOptionsTest, DeclaresTokenPathThenRefreshTime)
{
    ParamDef path(0, "token-path", "Token Path", ParamDef::ArgRequired, "directory",
                  "Location of the auth token files, or \"None\" to disable writing tokens to disk\n",
                  "General Options", "/var/lib/mirelund/auth/");
    ParamDef refresh(0, "token-refresh-time", "Token Refresh Time", ParamDef::ArgRequired, "minutes",
                     "The time in minutes prior to token expiry when a new token will be requested.\n"
                     "If it is higher than half of a token lifetime, it is capped at this value.\n",
                     "General Options", "5");
    const AuthConfigOptions options;
    // The order matters: token-path comes first, then token-refresh-time.
    EXPECT_EQ(fieldsOf(options.getParamDefs()), fieldsOf({path, refresh}));
    EXPECT_EQ(options.tokenPath, "/var/lib/mirelund/auth/");
    EXPECT_EQ(options.tokenRefreshTimeMinutes, 5u);
}

TEST(AuthConfigOptionsTest, OnOptionDispatchesOnlyItsOwnOptions)
{
    AuthConfigOptions options;
    const std::vector<ParamDef> defs = options.getParamDefs();
    // The indices rely on the order checked in the test above.
    EXPECT_TRUE(options.onOption(defs[0], "/srv/tokens"));
    EXPECT_TRUE(options.onOption(defs[1], "12"));
    EXPECT_EQ(options.tokenPath, "/srv/tokens");
    EXPECT_EQ(options.tokenRefreshTimeMinutes, 12u);

    // Same long name, key in another case: another option.
    ParamDef lookalike = defs[0];
    lookalike.fileName = "token path";
    // An option of another set is refused the same way.
    ParamDef foreign(0, "verbosity", "Verbosity Level", ParamDef::ArgRequired, "", "", "");
    for (const ParamDef& def : {lookalike, foreign}) {
        EXPECT_FALSE(options.onOption(def, "none")) << def.fileName;
    }
    // Neither refused call may change the stored path.
    EXPECT_EQ(options.tokenPath, "/srv/tokens");
}

TEST(AuthConfigOptionsTest, TokenPath)
{
    struct Case {
        const char* value;
        const char* path;
    };
    // Any casing of "none" clears the path. Every other value is stored exactly as given,
    // including blanks.
    const Case cases[] = {
        {"none", ""},
        {"None", ""},
        {"NONE", ""},
        {"nOnE", ""},
        // Only the whole word switches token files off.
        {"nonexistent", "nonexistent"},
        {"none ", "none "},
        {"/data/tokens", "/data/tokens"}, // no "/" is added
        {"/data/tokens/", "/data/tokens/"},
        {"relative dir", "relative dir"},
    };
    for (const Case& c : cases) {
        AuthConfigOptions options;
        // runHandler captures an abort and the standard error text, so a refusal does not end the
        // test.
        const HandlerOutcome outcome = runHandler([&] { options.onAuthTokenPath(c.value); });
        EXPECT_FALSE(outcome.aborted) << c.value;
        EXPECT_EQ(outcome.stderrText, "") << c.value;
        EXPECT_EQ(options.tokenPath, c.path) << c.value;
    }
}

TEST(AuthConfigOptionsTest, EmptyTokenPathIsRefusedAndKeepsThePath)
{
    AuthConfigOptions options;
    options.onAuthTokenPath("/srv/tokens");
    const HandlerOutcome outcome = runHandler([&] { options.onAuthTokenPath(""); });
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.stderrText, "Error: Auth Token Path option requires an argument.\n");
    EXPECT_EQ(outcome.file, kSourceFile);
    // The refusal must report a fixed position and name inside the token-path handler.
    EXPECT_EQ(outcome.line, 75u);
    EXPECT_EQ(outcome.method, "AuthConfigOptions::onAuthTokenPath");
    EXPECT_EQ(outcome.message, "Parameter error");
    EXPECT_EQ(options.tokenPath, "/srv/tokens");
}

TEST(AuthConfigOptionsTest, TokenRefreshTime)
{
    struct Case {
        const char* value;
        std::optional<uint32_t> minutes; // none: refused
        const char* shown = nullptr;     // the value as the refusal quotes it, when not as given
    };
    // Accepted values show how the minutes are parsed: a 0x or 0X prefix is read as hex, a leading
    // 0 as octal ("010" gives 8), leading blanks are skipped and trailing text is ignored. Zero in
    // any form is refused, and so is an empty or all-blank value.
    const Case cases[] = {
        {"1", 1},
        {"30", 30},
        {"0x10", 16},
        {"0X1f", 31},
        {"010", 8},
        {"5abc", 5},
        {"  7", 7},
        {"9 minutes", 9},
        {"4294967295", 4294967295u},
        {"0xFFFFFFFF", 4294967295u},
        {"0", std::nullopt},
        {"000", std::nullopt},
        {"0x", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        // A sign is refused, not wrapped to a huge number of minutes.
        {"-1", std::nullopt},
        {" -5", std::nullopt},
        {"+5", std::nullopt},
        // Beyond 32 bits is refused, not cut down to what fits.
        {"4294967296", std::nullopt},
        {"4294967297", std::nullopt},
        {"0x100000005", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
        // Its control bytes escaped: the refusal stays one line.
        {"x\r\nError: forged", std::nullopt, "x\\x0d\\x0aError: forged"},
    };
    for (const Case& c : cases) {
        AuthConfigOptions options;
        // The value starts at 42, so a refusal can be shown to leave it unchanged.
        options.tokenRefreshTimeMinutes = 42;
        const HandlerOutcome outcome = runHandler([&] { options.onTokenRefreshTimeMinutes(c.value); });
        if (c.minutes) {
            EXPECT_FALSE(outcome.aborted) << c.value;
            EXPECT_EQ(outcome.stderrText, "") << c.value;
            EXPECT_EQ(options.tokenRefreshTimeMinutes, *c.minutes) << c.value;
        } else {
            EXPECT_TRUE(outcome.aborted) << c.value;
            // The refusal quotes the value inside double quotes, escaped when `shown` is set, and
            // appends the positive-integer hint.
            EXPECT_EQ(outcome.stderrText, std::string("Error: Invalid token refresh time value \"") +
                                              (c.shown ? c.shown : c.value) + "\". It must be a positive integer.\n");
            EXPECT_EQ(outcome.file, kSourceFile);
            EXPECT_EQ(outcome.line, 95u);
            EXPECT_EQ(outcome.method, "AuthConfigOptions::onTokenRefreshTimeMinutes");
            EXPECT_EQ(outcome.message, "Parameter error");
            EXPECT_EQ(options.tokenRefreshTimeMinutes, 42u) << c.value;
        }
    }
}
