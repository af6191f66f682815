// logship's usage text and version, which scripts read byte for byte.
#include "ProgramTexts.h"

#include <gtest/gtest.h>

#include <string>

#include "LogshipTestSupport.h"

// Compares the whole usage text as one string. A change to any option, its column or its wording,
// or a blank line added or dropped, fails here and must be made in this table as well.
TEST(ProgramTextsTest, UsageTextLineByLine)
{
    // Each entry is one line without its line end. The empty strings are the blank lines between
    // the sections.
    const char* const lines[] = {
        "Usage: logship --diagnostics-id <id> [options] <archive>",
        "",
        "Uploads a log archive over HTTP for debug support",
        "",
        "The archive is posted to",
        "  <scheme>://<host>:<port>/<uri>/<site key>/<mp guid>/<diagnostics id>/",
        "",
        "Tool options:",
        "  -d, --diagnostics-id <id>   last path segment of the upload URL (required)",
        "  -A, --auth-timeout <secs>   how long to wait for an access token (default 60, max 600)",
        "  -c, --config-dir <dir>      override the default configuration directory path",
        "  -s, --sitekey <key>         override the site key used in the upload URL",
        "  -g, --guid <guid>           override the MP GUID used in the upload URL",
        "  -n, --dry-run               print the resolved settings and URL, upload nothing",
        "      --remove                delete the archive once it uploads successfully",
        "  -v, --verbose               log at info level; -vv for notice, -vvv for debug",
        "  -h, --help                  print this message",
        "  -V, --version               print the version",
        "",
        "Upload options (also settable in config dir's seq.config under the shown name):",
        "      --log-upload-host <address>            Log Upload Host",
        "      --log-upload-port <number>             Log Upload Port",
        "      --log-upload-uri <string>              Log Upload URI",
        "      --log-upload-tls <true/false>          Log Upload TLS",
        "      --log-upload-use-system-proxy <t/f>    Log Upload Use System Proxy",
        "      --log-upload-connect-timeout <secs>    Log Upload Connect Timeout",
        "      --log-upload-transfer-timeout <secs>   Log Upload Transfer Timeout",
        "      --log-upload-bearer-token-file <path>  Log Upload Bearer Token File",
        "      --token-path <directory>               Token Path",
        "",
        "The bearer token is taken from, in order:",
        "  1. --log-upload-bearer-token-file",
        "  2. <Token Path>/data.jwt, written by the authorizer on appliances and containers",
        "  3. an in-memory token for the Data Endpoint from the Comms Endpoint named in qsr.config",
        "If the upload host rejects the token from 2, a token from 3 is requested and the upload retried once.",
    };
    // A "\n" follows every entry, the last one included, so printUsage must end its final sentence
    // with a line end too.
    std::string expected;
    for (const char* line : lines)
        expected += std::string(line) + "\n";
    // usageText collects what printUsage writes into a string stream, so this test needs no
    // capture of standard output.
    EXPECT_EQ(logshiptest::usageText(), expected);
}

TEST(ProgramTextsTest, Version)
{
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // pointers. Any change to the version string must be made here too.
    EXPECT_STREQ(log_upload::versionString, "17.2.1.59703");
}
