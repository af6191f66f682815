// logship's option engine: help and version, the configuration directory,
// the tool's own options, errors with their exit status, and option values
// read from the configuration files and the command line in turn.
#include "LogUploaderOptions.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogshipTestSupport.h"

using logshiptest::ConfigDir;
using logshiptest::Parsed;
using logshiptest::runLogship;
using logshiptest::usageText;

namespace {

// The line -V is expected to print, built from versionString; the two must change together.
const std::string kVersionLine = "Version: 17.2.1.59703\n";

// -c comes first, so a later -c in args replaces it, since the last one counts.
std::vector<std::string> withDir(const ConfigDir& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), {"-c", dir.path()});
    return args;
}

} // namespace

// Help and version are answered before anything else: whichever of -h and -V comes first wins. An
// empty getGroups() shows that no option set was parsed.
TEST(LogUploaderOptionsTest, HelpAndVersionEndTheRunFirst)
{
    ConfigDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-V"}, kVersionLine},
        {{"-h"}, usageText()},
        {{"-h", "-V"}, usageText()},
        {{"-V", "-h"}, kVersionLine},
        // Nothing else is looked at: no error for the bad option or the
        // missing directory.
        {{"--bogus", "--log-upload-port", "0", "-V"}, kVersionLine},
        {{"-c", "/nonexistent/dir", "--help"}, usageText()},
    };
    for (const Case& c : cases) {
        // exitCode() gives -1 when the options hold no exit code, as the AuthTimeout cases use.
        const Parsed run = runLogship(c.args);
        EXPECT_EQ(run.exitCode(), 0) << c.args[0];
        EXPECT_EQ(run.out, c.out) << c.args[0];
        EXPECT_EQ(run.err, "") << c.args[0];
        EXPECT_TRUE(run->getGroups().empty()) << "nothing parsed";
    }
}

// A value joined to its short option must stay a value: the V in -dDEV42 is not -V.
TEST(LogUploaderOptionsTest, ValueOfAnotherOptionIsNoVersionRequest)
{
    ConfigDir dir;
    const Parsed run = runLogship(withDir(dir, {"-dDEV42", "a.tgz"}));
    EXPECT_FALSE(run->exitCode.has_value()) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run->diagnosticsId, "DEV42");
    EXPECT_EQ(run->uploadUrl, "https://data.example:443/mpm/v1/upload/SITE1/" + logshiptest::kGuid + "/DEV42/");

    // Likewise the h in -sshop is not -h.
    const Parsed shop = runLogship(withDir(dir, {"-sshop", "-n", "-d", "D", "a.tgz"}));
    EXPECT_FALSE(shop->exitCode.has_value()) << shop.err;
    EXPECT_EQ(shop->siteKeyOverride.value_or("(none)"), "shop");
}

TEST(LogUploaderOptionsTest, ConfigurationDirectoryMustBeADirectory)
{
    ConfigDir dir;
    const std::string missing = dir.file("missing");
    // A quote and a backslash in the path appear in the message escaped as \" and \\.
    const std::string quoted = dir.file("a\"b\\c");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-c", missing, "-d", "D", "a.tgz"},
         "Error: configuration directory \"" + missing +
             "\" cannot be used: No such file or directory; pass --config-dir <directory> to point at one\n"},
        {{"-c", dir.file(".id"), "-d", "D", "a.tgz"},
         "Error: configuration directory \"" + dir.file(".id") +
             "\" cannot be used: not a directory; pass --config-dir <directory> to point at one\n"},
        {{"--config-dir=" + quoted},
         "Error: configuration directory \"" + dir.path() +
             "/a\\\"b\\\\c\" cannot be used: No such file or directory; pass --config-dir <directory> to point at "
             "one\n"},
        // The last one counts.
        {{"-c", dir.path(), "-c", missing},
         "Error: configuration directory \"" + missing +
             "\" cannot be used: No such file or directory; pass --config-dir <directory> to point at one\n"},
    };
    for (const Case& c : cases) {
        const Parsed run = runLogship(c.args);
        EXPECT_EQ(run.exitCode(), 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(run->getGroups().empty()) << "nothing parsed";
    }
    // The reverse order succeeds, so only the last -c is checked.
    const Parsed lastWins = runLogship({"-c", missing, "-c", dir.path(), "-d", "D", "a.tgz"});
    EXPECT_FALSE(lastWins->exitCode.has_value()) << lastWins.err;
    EXPECT_EQ(lastWins->configDir, dir.path());
}

// Options may come after the archives, only the first archive is kept, and -vvv counts to 3. -g ""
// and -s "" give empty overrides, which differ from none.
TEST(LogUploaderOptionsTest, ToolOptions)
{
    ConfigDir dir;
    const Parsed run = runLogship(withDir(dir, {"--diagnostics-id", "D7", "-n", "--remove", "-vvv", "-g", "", "-s", "",
                                             "first.tgz", "second.tgz", "-A", "120"}));
    EXPECT_EQ(run->diagnosticsId, "D7");
    EXPECT_EQ(run->archive, "first.tgz");
    EXPECT_TRUE(run->dryRun);
    EXPECT_TRUE(run->remove);
    EXPECT_EQ(run->verbosity, 3);
    EXPECT_EQ(run->guidOverride.value_or("(none)"), "");
    EXPECT_EQ(run->siteKeyOverride.value_or("(none)"), "");
    EXPECT_EQ(run->authTimeout, 120u);
    EXPECT_EQ(run->configDir, dir.path());
    // A dry run ends well whatever the resolution found.
    EXPECT_FALSE(run->exitCode.has_value()) << run.err;

    // Without options: no dry run, no removal, verbosity 0, no overrides and an auth timeout of
    // 60.
    const Parsed plain = runLogship(withDir(dir, {"-d", "D7", "a.tgz"}));
    EXPECT_FALSE(plain->dryRun);
    EXPECT_FALSE(plain->remove);
    EXPECT_EQ(plain->verbosity, 0);
    EXPECT_FALSE(plain->guidOverride.has_value());
    EXPECT_FALSE(plain->siteKeyOverride.has_value());
    EXPECT_EQ(plain->authTimeout, 60u);
}

// Plain digits are accepted, leading zeros too. Values above 600 are capped at 600, even past 32
// bits. Zero, signs, spaces, suffixes and an empty value are errors that keep the earlier value:
// 60, or 30 after an earlier -A 30.
TEST(LogUploaderOptionsTest, AuthTimeout)
{
    ConfigDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode; // -1: none
        unsigned seconds;
    };
    const Case cases[] = {
        {{"-A", "599"}, -1, 599},       {{"-A", "1"}, -1, 1},
        {{"-A", "007"}, -1, 7},         {{"-A", "600"}, -1, 600},
        {{"-A", "1000"}, -1, 600},      {{"-A", "99999999999"}, -1, 600},
        {{"--auth-timeout=4294967296"}, -1, 600},
        {{"-A", "0"}, 1, 60},           {{"-A", "000"}, 1, 60},
        {{"-A", "+5"}, 1, 60},          {{"-A", " 5"}, 1, 60},
        {{"-A", "5s"}, 1, 60},          {{"-A", "-5"}, 1, 60},
        {{"--auth-timeout="}, 1, 60},   {{"-A", "30", "-A", "x"}, 1, 30},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = withDir(dir, {"-d", "D", "a.tgz"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Parsed run = runLogship(args);
        // The message quotes the text after "--auth-timeout=", which is 15 characters, or else the
        // last argument as given.
        const std::string value = c.args.back().rfind("--auth-timeout=", 0) == 0 ? c.args.back().substr(15)
                                                                                 : c.args.back();
        EXPECT_EQ(run.exitCode(), c.exitCode) << value;
        EXPECT_EQ(run->authTimeout, c.seconds) << value;
        EXPECT_EQ(run.err, c.exitCode == 1 ? "Error: invalid --auth-timeout value: '" + value +
                                                 "'. Should be a positive number of seconds\n"
                                           : "")
            << value;
    }
    // The missing value at the end of the line is an empty one.
    const Parsed missing = runLogship(withDir(dir, {"-d", "D", "a.tgz", "-A"}));
    // -A as the last argument counts as an empty value.
    EXPECT_EQ(missing.exitCode(), 1);
    EXPECT_EQ(missing.err, "Error: invalid --auth-timeout value: ''. Should be a positive number of seconds\n");
}

// Each case ends with status 1 and nothing on stdout. Errors in the arguments themselves are
// followed by the usage text.
TEST(LogUploaderOptionsTest, ErrorsEndTheRunWithStatusOne)
{
    ConfigDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
        logshiptest::Files files;
    };
    const Case cases[] = {
        {"no diagnostics ID", {"a.tgz"}, "Error: --diagnostics-id is required\n" + usageText(), {}},
        {"no archive", {"-d", "D"}, "Error: an archive path is required\n" + usageText(), {}},
        {"unknown option", {"-d", "D", "--bogus", "a.tgz"}, "Error: unexpected option: --bogus a.tgz\n" + usageText(), {}},
        {"unknown short option", {"-d", "D", "-x"}, "Error: unexpected option: -x\n" + usageText(), {}},
        {"value of a flag", {"-d", "D", "--remove=yes", "a.tgz"},
         "Error: unexpected option: --remove=yes\n" + usageText(), {}},
        // Control bytes of an option or value are escaped: each error stays one line.
        {"unknown option holding ESC", {"-d", "D", "--bo\x1b[2Jgus", "a.tgz"},
         "Error: unexpected option: --bo\\x1b[2Jgus a.tgz\n" + usageText(), {}},
        {"values holding control bytes",
         {"-d", "D", "a.tgz", "--log-upload-tls", "on\nError: forged", "-A", "5\x1b[2J", "--proxy-port", "x\r"},
         "Error: Invalid Log Upload TLS parameter value: on\\x0aError: forged. Should be true or false\n"
         "Error: invalid --auth-timeout value: '5\\x1b[2J'. Should be a positive number of seconds\n"
         "Error: Invalid proxy port: x\\x0d. Please specify a valid port number\n",
         {}},
        // The parse goes on after an error, and nothing after it runs.
        {"bad values of option sets",
         {"--log-upload-port", "0", "--token-refresh-time", "0", "--log-upload-tls=on"},
         "Error: Invalid Log Upload Port parameter value: 0.\n"
         "Error: Invalid token refresh time value \"0\". It must be a positive integer.\n"
         "Error: Invalid Log Upload TLS parameter value: on. Should be true or false\n",
         {}},
        {"bad value in a configuration file",
         {"-d", "D", "a.tgz", "--log-upload-port", "8443"},
         "Error: Invalid Log Upload Connect Timeout parameter value: 0. Should be a positive number of seconds\n",
         {{"seq.config", "Log Upload Connect Timeout: 0\n"}}},
        {"resolution error", {"-d", "a/b", "a.tgz"},
         "Error: could not build an upload URL from host 'data.example', site key 'SITE1', GUID '" +
             logshiptest::kGuid +
             "' and diagnostics ID 'a/b'. Each must be non-empty and free of slashes, whitespace and control "
             "characters.\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory, so a configuration file from one case is not seen by
        // the next.
        ConfigDir caseDir(c.files);
        const Parsed run = runLogship(withDir(caseDir, c.args));
        EXPECT_EQ(run.exitCode(), 1);
        EXPECT_EQ(run.out, "");
        // The resolution's own log line comes first.
        const size_t at = run.err.find(c.err);
        EXPECT_NE(at, std::string::npos) << run.err;
        // When the text is not found, substr starts at 0, because substr(npos) would throw and
        // hide the failed EXPECT_NE.
        EXPECT_EQ(run.err.substr(at == std::string::npos ? 0 : at), c.err);
        // Only the resolution error may have a line before it; every other case must match stderr
        // exactly.
        if (std::string(c.name) != "resolution error") {
            EXPECT_EQ(run.err, c.err);
        }
    }
}

// Values apply in the order qsr.config, proxy.config, seq.config, command line, each later one
// winning. Keys match case-insensitively, with surrounding spaces and "#" comments ignored, and
// with ":" or "=" as the separator. The defaults are port 443 and auth timeout 60.
TEST(LogUploaderOptionsTest, LaterSourcesWin)
{
    struct Case {
        const char* name;
        logshiptest::Files files;
        std::vector<std::string> args;
        unsigned port;
        unsigned authTimeout;
    };
    // at() throws if typicalFiles has no qsr.config; value() unwraps its optional content.
    const std::string qsr = logshiptest::typicalFiles().at("qsr.config").value();
    const Case cases[] = {
        {"defaults", {}, {}, 443, 60},
        {"qsr.config", {{"qsr.config", qsr + "Log Upload Port: 1\n"}}, {}, 1, 60},
        {"proxy.config over qsr.config",
         {{"qsr.config", qsr + "Log Upload Port: 1\n"}, {"proxy.config", "log upload port = 2\n"}},
         {},
         2,
         60},
        {"seq.config over both",
         {{"qsr.config", qsr + "Log Upload Port: 1\n"},
          {"proxy.config", "Log Upload Port: 2\n"},
          {"seq.config", "  LOG UPLOAD PORT :3 # a comment\nLog Upload Auth Timeout: 30\n"}},
         {},
         3,
         30},
        {"command line over every file",
         {{"qsr.config", qsr + "Log Upload Port: 1\n"},
          {"proxy.config", "Log Upload Port: 2\n"},
          {"seq.config", "Log Upload Port: 3\nLog Upload Auth Timeout: 30\n"}},
         {"--log-upload-port", "4", "-A", "45"},
         4,
         45},
        {"keys no option has are ignored", {{"seq.config", "No Such Key: 1\nLog Upload Port: 5\n"}}, {}, 5, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir dir(c.files);
        std::vector<std::string> args = withDir(dir, {"-d", "D", "a.tgz"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Parsed run = runLogship(args);
        EXPECT_FALSE(run->exitCode.has_value()) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run->logUploadOptions.uploadPort, c.port);
        EXPECT_EQ(run->authTimeout, c.authTimeout);
    }
}

// The URI ends at "#", "FALSE" reads as false, and --token-path none leaves the token path empty.
// The bearer token file is pointed at .id, whose content is the GUID and a newline.
TEST(LogUploaderOptionsTest, EveryOptionSetReceivesItsValues)
{
    ConfigDir dir({{"seq.config", "Log Upload URI: /up#not part of it\nLog Upload TLS: FALSE\n"
                                  "Log Upload Use System Proxy: false\nLog Upload Transfer Timeout: 0\n"
                                  "Log Upload Connect Timeout: 9\nCleanup Retrieved Logs: false\n"},
                   {"proxy.config", "Proxy Address: proxy.example\nProxy Port: 3128\n"}});
    const Parsed run = runLogship(withDir(dir, {"-d", "D", "a.tgz", "--log-upload-host", "127.0.0.1", "--token-path",
                                             "none", "--log-upload-bearer-token-file", dir.file(".id")}));
    EXPECT_FALSE(run->exitCode.has_value()) << run.err;
    const LogUploadOptions& upload = run->logUploadOptions;
    EXPECT_EQ(upload.uploadUri, "/up");
    EXPECT_FALSE(upload.tlsEnabled);
    EXPECT_FALSE(upload.useSystemProxy);
    EXPECT_EQ(upload.httpTimeout, 0u);
    EXPECT_EQ(upload.httpConnectionTimeout, 9u);
    EXPECT_FALSE(upload.cleanupRetrievedLogs);
    EXPECT_EQ(upload.uploadHost, "127.0.0.1");
    EXPECT_EQ(upload.bearerTokenFile, dir.file(".id"));
    // The word "none" given for the token path is stored as an empty path.
    EXPECT_EQ(run->authConfigOptions.tokenPath, "");
    EXPECT_EQ(run->qsrConfigOptions.getCommsEndpoint().host, "comms.example");
    EXPECT_EQ(run->qsrConfigOptions.getCommsEndpoint().port, 8443);
    EXPECT_EQ(run->qsrConfigOptions.getDataEndpoint().host, "data.example");
    EXPECT_EQ(run->qsrConfigOptions.siteKey, "SITE1");
    EXPECT_EQ(run->proxyConfigOptions.getAddress().text, "proxy.example");

    const log_upload::UploadTimeouts timeouts = run->uploadTimeouts();
    EXPECT_EQ(timeouts.connectTimeout, 9u);
    EXPECT_EQ(timeouts.transferTimeout, 0u);
    EXPECT_FALSE(timeouts.useSystemProxy);
    const UploadSettings settings = run->getUploadSettings();
    EXPECT_EQ(settings.host, "127.0.0.1");
    EXPECT_FALSE(settings.tls);
    // http because TLS is false; the port stays at 443.
    EXPECT_EQ(run->uploadUrl, "http://127.0.0.1:443/up/SITE1/" + logshiptest::kGuid + "/D/");
    // The trailing newline of the file comes back unchanged.
    EXPECT_EQ(run->readBearerTokenFile().value_or("(none)"), logshiptest::kGuid + "\n");
}

TEST(LogUploaderOptionsTest, ConfigFilePathAddsOneSeparator)
{
    ConfigDir dir;
    for (const std::string& given : {dir.path(), dir.path() + "/"}) {
        const Parsed run = runLogship({"-c", given, "-d", "D", "a.tgz"});
        // With or without a trailing slash on the directory, exactly one "/" separates it from the
        // file name.
        EXPECT_EQ(run->configFilePath("qsr.config"), dir.path() + "/qsr.config") << given;
    }
}

// A configuration file that is there but cannot be read is named with the
// reason; a missing one is an ordinary case and says nothing.
TEST(LogUploaderOptionsTest, UnreadableConfigurationFilesAreNamed)
{
    // The one warning line expected for an unreadable configuration file, followed by the file and
    // its reason.
    const std::string prefix = "Warning: could not fully read the configuration files: ";
    const struct {
        const char* name;
        logshiptest::Files files;
        bool proxyConfigFifo;
        std::string err; // "{dir}" stands for the directory
    } cases[] = {
        {"qsr.config a directory", {{"qsr.config", std::nullopt}, {"qsr.config/x", "x"}}, false,
         prefix + "{dir}/qsr.config: not a regular file\n"},
        {"seq.config a directory", {{"seq.config/x", "x"}}, false, prefix + "{dir}/seq.config: not a regular file\n"},
        {"proxy.config a FIFO (must not hang)", {}, true, prefix + "{dir}/proxy.config: not a regular file\n"},
        {"all missing but qsr.config", {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir dir(c.files);
        if (c.proxyConfigFifo) {
            // The FIFO has no writer, so reading proxy.config as a file would block; the expected
            // outcome is the "not a regular file" warning and no hang.
            ASSERT_EQ(::mkfifo(dir.file("proxy.config").c_str(), 0600), 0);
        }
        const Parsed run =
            runLogship({"-c", dir.path(), "-n", "-d", "D", "-s", "S", "--log-upload-host", "up.example", "a.tgz"});
        std::string expected = c.err;
        if (const size_t at = expected.find("{dir}"); at != std::string::npos)
            expected.replace(at, 5, dir.path());
        EXPECT_EQ(run.err, expected);
        EXPECT_FALSE(run->exitCode.has_value());
    }
}
