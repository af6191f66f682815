// The upload option set: its declarations, its dispatch and its handlers.
#include "LogUploadOptions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "OptionSetTestSupport.h"

using optsettest::fieldsOf;
using optsettest::HandlerOutcome;
using optsettest::ParamDef;
using optsettest::runHandler;

namespace {

// Finds a declaration by long name in getParamDefs(), so a case names the option it exercises
// rather than its position. An unknown name records a non-fatal failure and still returns a
// default-constructed ParamDef, so the caller keeps running.
ParamDef defNamed(const LogUploadOptions& options, const std::string& longName)
{
    for (const ParamDef& def : options.getParamDefs()) {
        if (def.longName == longName)
            return def;
    }
    // ADD_FAILURE is used because gtest's fatal ASSERT macros cannot be used in a function that
    // returns a value.
    ADD_FAILURE() << "no option " << longName;
    return ParamDef();
}

using Values = std::map<std::string, std::string>;

// The nine values by short names.
Values valuesOf(const LogUploadOptions& o)
{
    // Flags and numbers go through std::to_string, so true reads "1" and false reads "0".
    // Comparing whole maps lets one EXPECT_EQ show every field that differs, and it catches a
    // handler that also changes a field other than its own.
    return {{"file", o.bearerTokenFile},
            {"cleanup", std::to_string(o.cleanupRetrievedLogs)},
            {"connect", std::to_string(o.httpConnectionTimeout)},
            {"transfer", std::to_string(o.httpTimeout)},
            {"tls", std::to_string(o.tlsEnabled)},
            {"host", o.uploadHost},
            {"port", std::to_string(o.uploadPort)},
            {"uri", o.uploadUri},
            {"proxy", std::to_string(o.useSystemProxy)}};
}

// The values a freshly constructed LogUploadOptions must hold, written in the same text form
// valuesOf produces. The handler cases compare against this map with exactly one entry replaced.
const Values kDefaults = {{"file", ""},     {"cleanup", "1"},   {"connect", "60"},
                          {"transfer", "180"}, {"tls", "1"},    {"host", ""},
                          {"port", "443"},  {"uri", "/mpm/v1/upload"}, {"proxy", "1"}};

// The defaults with one value changed.
Values defaultsWith(const std::string& name, const std::string& value)
{
    // values.at throws on a name that is not among the nine. A misspelled Case name therefore
    // fails the test instead of quietly adding a tenth entry that could never match.
    Values values = kDefaults;
    values.at(name) = value;
    return values;
}

} // namespace

// The declaration order checked here is the order the next test relies on when it pairs defs[i]
// with values[i].
TEST(LogUploadOptionsTest, DeclaresNineOptionsInOrderWithInitialValues)
{
    const char* const general = "General Options";
    // Each entry gives, in constructor order, the short letter (0 for none), long name, file key,
    // a count, value hint, help text, group and initial value. Only cleanup-retrieved-logs sits
    // under "Debug Options"; every other entry is a General Option.
    const ParamDef expected[] = {
        {0, "log-upload-bearer-token-file", "Log Upload Bearer Token File", 1, "full path",
         "Path to a file holding an authorization bearer token to present when uploading log archives.\n"
         "It overrides the Data Endpoint token the monitoring point already holds.\n"
         "Leave empty to use the token obtained by the authorizer.\n",
         general, ""},
        {0, "cleanup-retrieved-logs", "Cleanup Retrieved Logs", 1, "true/false",
         "Delete the retrieved log archive once it has been sent to the QSR or\n"
         "uploaded to the Data Endpoint. Set to false to keep the archive on disk\n"
         "for debugging.\n",
         "Debug Options", "true"},
        {0, "log-upload-connect-timeout", "Log Upload Connect Timeout", 1, "seconds",
         "Number of seconds before log upload's HTTP connection attempt times out.", general, "60"},
        {0, "log-upload-transfer-timeout", "Log Upload Transfer Timeout", 1, "seconds",
         "Maximum number of seconds a single log archive upload may take end to end, including the connect phase "
         "bounded by Log Upload Connect Timeout.\n",
         general, "180"},
        {0, "log-upload-tls", "Log Upload TLS", 1, "true/false",
         "Use HTTPS rather than plain HTTP for log archive uploads.\n"
         "This affects only the upload connection, not any other traffic the monitoring point sends.\n"
         "Disable it only against a lab or test endpoint that does not terminate TLS.\n",
         general, "true"},
        {0, "log-upload-host", "Log Upload Host", 1, "address",
         "IP address or hostname of the HTTP server that receives uploaded log archives.\n"
         "When empty the configured Data Endpoint address is used.\n"
         "Override it to send archives to a test endpoint instead.\n"
         "Together with Log Upload Port and Log Upload URI this forms the destination\n"
         "<scheme>://<host>:<port>/<uri>/<site key>/<mp guid>/<diagnostics id>/\n",
         general, ""},
        {0, "log-upload-port", "Log Upload Port", 1, "number", "Port on which the log archive upload server listens.\n",
         general, "443"},
        {0, "log-upload-uri", "Log Upload URI", 1, "string",
         "Path of the file upload endpoint on the log archive server.\n", general, "/mpm/v1/upload"},
        {0, "log-upload-use-system-proxy", "Log Upload Use System Proxy", 1, "true/false",
         "Send log archive uploads through the system proxy\n", general, "true"},
    };
    // A const, untouched object, so only the constructor's declarations and initial values are
    // seen.
    const LogUploadOptions options;
    // Both sides go through the same fieldsOf. The comparison therefore covers the same fields on
    // each side and is order-sensitive.
    EXPECT_EQ(fieldsOf(options.getParamDefs()), fieldsOf(std::vector<ParamDef>(std::begin(expected), std::end(expected))));
    EXPECT_EQ(valuesOf(options), kDefaults);
}

// Every declared option must be claimed by onOption and stored. Near-miss and foreign declarations
// must then be refused without changing anything.
TEST(LogUploadOptionsTest, OnOptionTakesOnlyItsOwnOptions)
{
    LogUploadOptions options;
    const std::vector<ParamDef> defs = options.getParamDefs();
    // These values line up with the declaration order checked above. "FALSE" shows flags are read
    // in any case, and "0" for the transfer timeout is accepted as no limit.
    const char* const values[] = {"/run/token", "FALSE", "5", "0", "false", "up.example", "8443", "/u", "false"};
    for (size_t i = 0; i < defs.size(); ++i) {
        EXPECT_TRUE(options.onOption(defs[i], values[i])) << defs[i].longName;
    }
    // Each flag was given a false spelling and reads "0". Every other value is stored as given.
    const Values changed = {{"file", "/run/token"}, {"cleanup", "0"}, {"connect", "5"},
                            {"transfer", "0"},         {"tls", "0"},     {"host", "up.example"},
                            {"port", "8443"},          {"uri", "/u"},    {"proxy", "0"}};
    EXPECT_EQ(valuesOf(options), changed);

    // Equal only when short letter, long name and key all are.
    ParamDef otherKey = defs[6];
    // A copy of the port declaration, defs[6], that differs only in its file key.
    otherKey.fileName = "log upload port";
    ParamDef withLetter = defs[6];
    // A copy of the port declaration that differs only in its short letter.
    withLetter.shortName = 'p';
    // A declaration whose long name is not one of the nine.
    const ParamDef foreign(0, "token-path", "Token Path", 1, "directory", "", "General Options");
    for (const ParamDef& def : {otherKey, withLetter, foreign}) {
        // "1" would be a valid value for the port, so a refusal here can only come from the
        // declaration not matching. The file key is streamed to show which declaration was wrongly
        // taken.
        EXPECT_FALSE(options.onOption(def, "1")) << def.fileName;
    }
    // The port is still 8443 from the first loop, so none of the refused declarations reached the
    // port handler.
    EXPECT_EQ(valuesOf(options), changed);
}

// Each case starts from fresh options and applies one value through onOption. It then checks the
// whole value map: a refused value must leave the default in place, and an accepted one must
// change only its own field.
TEST(LogUploadOptionsTest, HandlersAcceptOrRefuseEachValue)
{
    // Each case reads as: give this value to this option, then expect the named field to read
    // "stored". If error is not null, also expect that refusal text on stderr and an abort
    // labelled by handler.
    struct Case {
        const char* option;
        const char* value;
        const char* name;     // of the value the option sets
        const char* stored;   // that value afterwards
        const char* error;    // the refusal's text, or nullptr
        const char* handler;  // the refusal's label
    };
    // The %s in these texts is replaced at run time by the raw offered value, so one text serves
    // every refused value of an option.
    const char* const connectError =
        "Error: Invalid Log Upload Connect Timeout parameter value: %s. Should be a positive number of seconds\n";
    const char* const transferError = "Error: Invalid Log Upload Transfer Timeout parameter value: %s. Should be a "
                                      "number of seconds, or zero for no limit\n";
    const char* const portError = "Error: Invalid Log Upload Port parameter value: %s.\n";
    // "30s" stores 30 and "8443/" stores 8443, so trailing non-digits after a number are ignored.
    // "abc" reads as 0: the transfer timeout accepts that as no limit, while the connect timeout
    // refuses it because 0 is not positive.
    const Case cases[] = {
        // Flags: any case, nothing around.
        {"cleanup-retrieved-logs", "False", "cleanup", "0", nullptr, nullptr},
        {"cleanup-retrieved-logs", "yes", "cleanup", "1",
         "Error: Invalid Cleanup Retrieved Logs parameter value: yes. Should be true or false\n",
         "LogUploadOptions::onCleanupRetrievedLogs"},
        {"log-upload-tls", "tRuE", "tls", "1", nullptr, nullptr},
        {"log-upload-tls", "FALSE", "tls", "0", nullptr, nullptr},
        {"log-upload-tls", "1", "tls", "1", "Error: Invalid Log Upload TLS parameter value: 1. Should be true or false\n",
         "LogUploadOptions::onTlsEnabled"},
        // The value's control bytes are escaped: the refusal stays one line.
        {"log-upload-tls", "on\nError: forged\x1b[2J", "tls", "1",
         "Error: Invalid Log Upload TLS parameter value: on\\x0aError: forged\\x1b[2J. Should be true or false\n",
         "LogUploadOptions::onTlsEnabled"},
        {"log-upload-use-system-proxy", "false", "proxy", "0", nullptr, nullptr},
        {"log-upload-use-system-proxy", " true", "proxy", "1",
         "Error: Invalid Log Upload Use System Proxy parameter value:  true. Should be true or false\n",
         "LogUploadOptions::onUseSystemProxy"},
        {"log-upload-use-system-proxy", "", "proxy", "1",
         "Error: Invalid Log Upload Use System Proxy parameter value: . Should be true or false\n",
         "LogUploadOptions::onUseSystemProxy"},
        // Connect timeout: above 0.
        {"log-upload-connect-timeout", "30s", "connect", "30", nullptr, nullptr},
        {"log-upload-connect-timeout", " +7", "connect", "7", nullptr, nullptr},
        // Beyond libcurl's largest connect timeout: that largest, which is in force.
        {"log-upload-connect-timeout", "2147483", "connect", "2147483", nullptr, nullptr},
        {"log-upload-connect-timeout", "2147484", "connect", "2147483", nullptr, nullptr},
        {"log-upload-connect-timeout", "2147483647", "connect", "2147483", nullptr, nullptr},
        {"log-upload-connect-timeout", "0", "connect", "60", connectError, "LogUploadOptions::onHttpConnectionTimeout"},
        {"log-upload-connect-timeout", "-5", "connect", "60", connectError, "LogUploadOptions::onHttpConnectionTimeout"},
        {"log-upload-connect-timeout", "abc", "connect", "60", connectError, "LogUploadOptions::onHttpConnectionTimeout"},
        // Beyond 32 bits: refused, not wrapped to 1.
        {"log-upload-connect-timeout", "4294967297", "connect", "60", connectError,
         "LogUploadOptions::onHttpConnectionTimeout"},
        {"log-upload-connect-timeout", "2147483648", "connect", "60", connectError,
         "LogUploadOptions::onHttpConnectionTimeout"},
        // Transfer timeout: 0 is no limit, no digits read as 0.
        {"log-upload-transfer-timeout", "0", "transfer", "0", nullptr, nullptr},
        {"log-upload-transfer-timeout", "abc", "transfer", "0", nullptr, nullptr},
        {"log-upload-transfer-timeout", "600", "transfer", "600", nullptr, nullptr},
        {"log-upload-transfer-timeout", "-1", "transfer", "180", transferError, "LogUploadOptions::onHttpTimeout"},
        // Beyond 32 bits: refused, not wrapped to 0 (no limit).
        {"log-upload-transfer-timeout", "4294967296", "transfer", "180", transferError, "LogUploadOptions::onHttpTimeout"},
        {"log-upload-transfer-timeout", "99999999999999999999999", "transfer", "180", transferError,
         "LogUploadOptions::onHttpTimeout"},
        // Port: 1 to 65535.
        {"log-upload-port", "1", "port", "1", nullptr, nullptr},
        {"log-upload-port", "65535", "port", "65535", nullptr, nullptr},
        {"log-upload-port", "8443/", "port", "8443", nullptr, nullptr},
        {"log-upload-port", "0", "port", "443", portError, "LogUploadOptions::onUploadPort"},
        {"log-upload-port", "65536", "port", "443", portError, "LogUploadOptions::onUploadPort"},
        {"log-upload-port", "abc", "port", "443", portError, "LogUploadOptions::onUploadPort"},
        {"log-upload-port", "4294967297", "port", "443", portError, "LogUploadOptions::onUploadPort"},
        {"log-upload-port", "-4294967295", "port", "443", portError, "LogUploadOptions::onUploadPort"},
        // Host and URI: only emptiness is refused.
        {"log-upload-host", "up load", "host", "up load", nullptr, nullptr},
        {"log-upload-host", "", "host", "", "Error: Log Upload Host option requires an argument.\n",
         "LogUploadOptions::onUploadHost"},
        {"log-upload-uri", "mpm/v2", "uri", "mpm/v2", nullptr, nullptr},
        {"log-upload-uri", "", "uri", "/mpm/v1/upload", "Error: Log Upload URI option requires an argument.\n",
         "LogUploadOptions::onUploadUri"},
        // The token file is stored unchecked, even empty.
        {"log-upload-bearer-token-file", "", "file", "", nullptr, nullptr},
        {"log-upload-bearer-token-file", "no such file", "file", "no such file", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Names the option and value in any failure reported from the shared checks below.
        SCOPED_TRACE(std::string(c.option) + "=\"" + c.value + "\"");
        LogUploadOptions options;
        // runHandler reports whether the call aborted, what reached stderr, and the abort's file,
        // line, method and message. The result of onOption itself is not checked here.
        const HandlerOutcome outcome = runHandler([&] { options.onOption(defNamed(options, c.option), c.value); });
        EXPECT_EQ(valuesOf(options), defaultsWith(c.name, c.stored));
        // An accepted value must neither abort nor print anything.
        if (c.error == nullptr) {
            EXPECT_FALSE(outcome.aborted);
            EXPECT_EQ(outcome.stderrText, "");
            continue;
        }
        // Only the first %s is replaced. The control-byte case has no %s, so its escaped form is
        // spelled out in full.
        std::string text = c.error;
        if (const size_t mark = text.find("%s"); mark != std::string::npos)
            text.replace(mark, 2, c.value);
        EXPECT_EQ(outcome.stderrText, text);
        EXPECT_TRUE(outcome.aborted);
        // The file is expected without an extension.
        EXPECT_EQ(outcome.file, "cpp/src/log-upload/lib/LogUploadOptions");
        // Only a positive line is required, so moving code inside the handler's file does not
        // break this check.
        EXPECT_GT(outcome.line, 0u);
        EXPECT_EQ(outcome.method, c.handler);
        EXPECT_EQ(outcome.message, "Parameter error");
    }
}

// A refusal must keep the previously accepted value rather than fall back to the default.
TEST(LogUploadOptionsTest, RefusedValueKeepsTheOneBefore)
{
    LogUploadOptions options;
    // The handlers are called directly, bypassing onOption. Each first gets a non-default value,
    // so falling back to the default after a refusal would show.
    options.onUploadPort("8443");
    options.onHttpTimeout("0");
    options.onTlsEnabled("false");
    // 70000 is above 65535, -3 is negative, and "off" is neither true nor false, so each call
    // aborts.
    EXPECT_TRUE(runHandler([&] { options.onUploadPort("70000"); }).aborted);
    EXPECT_TRUE(runHandler([&] { options.onHttpTimeout("-3"); }).aborted);
    EXPECT_TRUE(runHandler([&] { options.onTlsEnabled("off"); }).aborted);
    // The values from the accepted calls survive the refusals.
    EXPECT_EQ(options.uploadPort, 8443);
    EXPECT_EQ(options.httpTimeout, 0u);
    EXPECT_FALSE(options.tlsEnabled);
}
