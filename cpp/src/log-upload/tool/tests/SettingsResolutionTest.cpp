// From parsed settings to decisions: the upload URL, the token source, why a
// fresh token could not be requested, the warning and the error, in upload
// runs and in dry runs. "{dir}" in the texts below stands for the
// configuration directory.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ControlBytes.h"
#include "LogUploaderOptions.h"
#include "LogshipTestSupport.h"

using logshiptest::ConfigDir;
using logshiptest::Files;
using logshiptest::kGuid;
using logshiptest::kOtherGuid;
using logshiptest::Parsed;

namespace {

// Appended to each reason why a fresh token cannot be requested, to each identity mismatch and to
// the unencrypted-token warning. Expected texts below add it instead of spelling it out.
const std::string kHint = " Pass --log-upload-bearer-token-file to supply a token instead.";
// A qsr.config that keeps the Comms Endpoint and the Site Key but has no Data Endpoint line. It
// leaves no default upload host, and no endpoint to request a token for.
const std::string kQsrWithoutData = "Comms Endpoint: comms.example:8443\nSite Key: SITE1\n";

// The text with every "{dir}" replaced.
std::string expand(std::string text, const std::string& dir)
{
    // 5 is the length of "{dir}". The next search starts after the inserted directory, so a
    // directory whose path held "{dir}" would not be expanded again. For example, "{dir}/tok" with
    // dir "/tmp/x" becomes "/tmp/x/tok", and the next search starts at index 6.
    for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size()))
        text.replace(at, 5, dir);
    return text;
}

// The settings of one case: changes to the typical configuration directory,
// the options besides "-c <dir> -d D a.tgz" ("{dir}" expanded), and the
// machine.
struct Scenario {
    // The case tables fill these in brace order: file changes, extra options, appliance. Defaults:
    // no changes, no options, a plain machine.
    Scenario(Files files = {}, std::vector<std::string> args = {}, bool appliance = false)
        : files(std::move(files)), args(std::move(args)), appliance(appliance)
    {
    }
    Files files;
    std::vector<std::string> args;
    bool appliance;
};

// The fixed options pass the directory check and supply the required diagnostics ID and archive.
// The scenario's options follow with every "{dir}" expanded, so one Scenario serves both kinds of
// run.
Parsed resolveWith(const ConfigDir& dir, const Scenario& setup, bool dryRun)
{
    std::vector<std::string> args = {"-c", dir.path(), "-d", "D", "a.tgz"};
    for (const std::string& arg : setup.args)
        args.push_back(expand(arg, dir.path()));
    // The upload run and the dry run of a scenario differ only in this flag.
    if (dryRun)
        args.push_back("--dry-run");
    return logshiptest::runLogship(args, setup.appliance);
}

// An on-disk token below the configuration directory, and its token path.
Files withOnDiskToken(Files files = {})
{
    // writeFiles creates auth/ on the way. Because files is taken by value and returned, a call
    // can combine this with other changes: withOnDiskToken({{"auth.config", std::nullopt}}) writes
    // the token and drops auth.config.
    files["auth/data.jwt"] = "ON-DISK\n";
    return files;
}
// Points the token path at the directory that withOnDiskToken writes data.jwt into.
const std::vector<std::string> kTokenPathArgs = {"--token-path", "{dir}/auth"};

// Joins two argument lists, leaving the right operand unchanged. A braced list cannot be an
// operand of +, so the cases spell one side as std::vector<std::string>{...}.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives EXPECT_STREQ readable names to show on a mismatch, instead of the enum's integers.
const char* kindName(TokenSourceKind kind)
{
    switch (kind) {
    case TokenSourceKind::TokenFile:
        return "TokenFile";
    case TokenSourceKind::OnDiskToken:
        return "OnDiskToken";
    case TokenSourceKind::CommsEndpoint:
        return "CommsEndpoint";
    }
    // Reached only for a value outside the three kinds; it keeps every path returning.
    return "?";
}

} // namespace

// Each case must fail an upload run with exit code 1 and no URL. A dry run of the same case must
// keep the same error without setting an exit code or printing it.
TEST(SettingsResolutionTest, UploadUrlErrors)
{
    const auto uriError = [](const std::string& uri) {
        return "Log Upload URI '" + uri +
               "' holds '#', '?', '%', whitespace, a control character or a '.' or '..' segment; give the path "
               "alone, as the server is to see it.";
    };
    const auto hostError = [](const std::string& host) {
        return "Log Upload Host '" + host +
               "' holds ':', which only an IPv6 address may; give the port with --log-upload-port.";
    };
    const auto notAHost = [](const std::string& host) {
        return "Log Upload Host '" + host + "' is not a host name or address";
    };
    // Labels of up to 63 bytes: only the length of the whole name is wrong.
    std::string longName;
    // Each pass adds a 63-byte label and its dot, 64 bytes, while that still fits in 100,000.
    // After 1562 passes the name holds 99,968 bytes.
    while (longName.size() + 64 <= 100000)
        longName += std::string(63, 'a') + ".";
    // The last 32 'a's bring the name to exactly 100,000. Prefixes of 253 and 254 bytes end inside
    // a 63-byte label, so no label is too long.
    longName += std::string(100000 - longName.size(), 'a');
    // The GUID is empty because each case using this text either has no readable GUID in .id or
    // gives --guid empty. Each case appends its own sentence about .id.
    const std::string urlError = "could not build an upload URL from host 'data.example', site key 'SITE1', GUID '' "
                                 "and diagnostics ID 'D'. Each must be non-empty and free of slashes, whitespace "
                                 "and control characters.";
    struct Case {
        const char* name;
        Scenario setup;
        std::string error;
    };
    const Case cases[] = {
        {"no upload host",
         {{{"qsr.config", kQsrWithoutData}}, {}},
         "no upload host. Pass --log-upload-host, or point --config-dir at a configuration directory whose "
         "qsr.config names a Data Endpoint."},
        {"no .id", {{{".id", std::nullopt}}, {}}, urlError + " {dir}/.id: No such file or directory; pass --guid instead."},
        {".id a directory", {{{".id", std::nullopt}, {".id/x", "x"}}, {}}, urlError + " {dir}/.id: not a regular file; pass --guid instead."},
        {".id without a GUID", {{{".id", "not-a-guid\n"}}, {}}, urlError + " {dir}/.id holds no usable GUID; pass --guid instead."},
        {"--guid given empty", {{}, {"--guid", ""}}, urlError + " {dir}/.id holds no usable GUID; pass --guid instead."},
        // A URI the server would see otherwise, and a host with a port in it.
        {"URI with a fragment", {{}, {"--log-upload-uri", "/up#frag"}}, uriError("/up#frag")},
        {"URI with a query", {{}, {"--log-upload-uri", "/up?x=1"}}, uriError("/up?x=1")},
        {"URI with an escape", {{}, {"--log-upload-uri", "/a%2Fb"}}, uriError("/a%2Fb")},
        {"URI with a blank", {{}, {"--log-upload-uri", "/a b"}}, uriError("/a b")},
        {"URI with a tab", {{}, {"--log-upload-uri", "/a\tb"}}, uriError("/a\tb")},
        {"URI with a control byte", {{}, {"--log-upload-uri", "/a\x7f"}}, uriError("/a\x7f")},
        {"URI with a \"..\" segment", {{}, {"--log-upload-uri", "/a/../../b"}}, uriError("/a/../../b")},
        {"URI with a \".\" segment", {{}, {"--log-upload-uri", "./b"}}, uriError("./b")},
        {"host with a port", {{}, {"--log-upload-host", "10.0.0.5:8443"}}, hostError("10.0.0.5:8443")},
        {"name with a port", {{}, {"--log-upload-host", "up.example:443"}}, hostError("up.example:443")},
        {"IPv6 address with a port", {{}, {"--log-upload-host", "[2001:db8::1]:443"}},
         hostError("[2001:db8::1]:443")},
        // Neither a DNS name nor an IP address: refused before libcurl sees it.
        {"escaped name", {{}, {"--log-upload-host", "%65vil.com"}}, notAHost("%65vil.com")},
        {"host with a slash", {{}, {"--log-upload-host", "evil.com/x"}}, notAHost("evil.com/x")},
        {"host with credentials", {{}, {"--log-upload-host", "u@evil.com"}}, notAHost("u@evil.com")},
        {"host with a colon", {{}, {"--log-upload-host", "a:b"}}, notAHost("a:b")},
        {"host with a blank", {{}, {"--log-upload-host", "up example"}}, notAHost("up example")},
        {"host with a line end", {{}, {"--log-upload-host", "up\nexample"}}, notAHost("up\nexample")},
        {"host beyond ASCII", {{}, {"--log-upload-host", "\xc3\xa4.example"}}, notAHost("\xc3\xa4.example")},
        {"IPv6 address with a zone", {{}, {"--log-upload-host", "fe80::1%eth0"}}, notAHost("fe80::1%eth0")},
        {"bracketed zone", {{}, {"--log-upload-host", "[fe80::1%25eth0]"}}, notAHost("[fe80::1%25eth0]")},
        {"brackets around a name", {{}, {"--log-upload-host", "[up.example]"}}, notAHost("[up.example]")},
        {"a lone dot", {{}, {"--log-upload-host", "."}}, notAHost(".")},
        {"two dots", {{}, {"--log-upload-host", ".."}}, notAHost("..")},
        {"empty label", {{}, {"--log-upload-host", "a..b"}}, notAHost("a..b")},
        {"two trailing dots", {{}, {"--log-upload-host", "up.example.."}}, notAHost("up.example..")},
        {"a lone hyphen", {{}, {"--log-upload-host", "-"}}, notAHost("-")},
        {"label starting with a hyphen", {{}, {"--log-upload-host", "-up.example"}}, notAHost("-up.example")},
        {"label ending with a hyphen", {{}, {"--log-upload-host", "up-.example"}}, notAHost("up-.example")},
        {"label of 64 bytes", {{}, {"--log-upload-host", std::string(64, 'a') + ".example"}},
         notAHost(std::string(64, 'a') + ".example")},
        {"name of 254 bytes", {{}, {"--log-upload-host", longName.substr(0, 254)}}, notAHost(longName.substr(0, 254))},
        {"name of 100,000 bytes", {{}, {"--log-upload-host", longName}}, notAHost(longName)},
        {"unusable site key", {{}, {"-s", "a b"}},
         "could not build an upload URL from host 'data.example', site key 'a b', GUID '" + kGuid +
             "' and diagnostics ID 'D'. Each must be non-empty and free of slashes, whitespace and control "
             "characters."},
    };
    // SCOPED_TRACE names the case in every failure inside the loop body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case, because the cases drop or replace files.
        ConfigDir dir(c.setup.files);
        // Expanded here because the messages name files by their full path below this directory.
        const std::string error = expand(c.error, dir.path());

        const Parsed upload = resolveWith(dir, c.setup, false);
        EXPECT_EQ(upload.exitCode(), 1);
        EXPECT_EQ(upload->error, error);
        EXPECT_EQ(upload->uploadUrl, "");
        // The resolution's line comes last, after the URL builder's log line;
        // a tab or line end of the host or URI is written escaped.
        const std::string line = "Error: " + VLQ::escapeControlBytes(error) + "\n";
        // std::min keeps substr's start at 0 when the captured text is shorter than the line. The
        // comparison then fails, instead of substr throwing std::out_of_range on an underflowed
        // start.
        EXPECT_EQ(upload.err.substr(upload.err.size() - std::min(upload.err.size(), line.size())), line) << upload.err;
        // Outside a dry run the token source is not looked at.
        EXPECT_EQ(upload->tokenSource.note, "");

        const Parsed dry = resolveWith(dir, c.setup, true);
        // An unset exit code means the run is not ended by the error; the dry run's report carries
        // it.
        EXPECT_FALSE(dry->exitCode.has_value());
        EXPECT_EQ(dry->error, error);
        EXPECT_EQ(dry.err.find("Error: "), std::string::npos) << dry.err;
        // Unlike the upload run, the dry run did look at the token source: a plain machine falls
        // back to the Comms Endpoint with this note.
        EXPECT_EQ(dry->tokenSource.note, "not an appliance or container");
    }
    // IPv6 addresses hold ":"; URIs may hold what a path may.
    ConfigDir typical;
    // These options must resolve without error. The expected URLs show the scheme, port and URI
    // used when none is given: an IPv6 address gains brackets only when it has none, and a name
    // keeps its case and trailing dot.
    const struct {
        std::vector<std::string> args;
        std::string url;
    } good[] = {
        {{"--log-upload-host", "::1"}, "https://[::1]:443/mpm/v1/upload/SITE1/" + kGuid + "/D/"},
        {{"--log-upload-host", "[fe80::1]"}, "https://[fe80::1]:443/mpm/v1/upload/SITE1/" + kGuid + "/D/"},
        {{"--log-upload-host", "Up-1.lab_2.example"},
         "https://Up-1.lab_2.example:443/mpm/v1/upload/SITE1/" + kGuid + "/D/"},
        {{"--log-upload-host", "10.0.0.5"}, "https://10.0.0.5:443/mpm/v1/upload/SITE1/" + kGuid + "/D/"},
        {{"--log-upload-host", "2001:db8::1"}, "https://[2001:db8::1]:443/mpm/v1/upload/SITE1/" + kGuid + "/D/"},
        {{"--log-upload-host", "up.example."}, "https://up.example.:443/mpm/v1/upload/SITE1/" + kGuid + "/D/"},
        {{"--log-upload-host", std::string(63, 'a')},
         "https://" + std::string(63, 'a') + ":443/mpm/v1/upload/SITE1/" + kGuid + "/D/"},
        {{"--log-upload-host", longName.substr(0, 253)},
         "https://" + longName.substr(0, 253) + ":443/mpm/v1/upload/SITE1/" + kGuid + "/D/"},
        {{"--log-upload-uri", "/a-b/c_d.e~f/"}, "https://data.example:443/a-b/c_d.e~f/SITE1/" + kGuid + "/D/"},
        {{"--log-upload-uri", "/.a/b../...c/"}, "https://data.example:443/.a/b../...c/SITE1/" + kGuid + "/D/"},
    };
    for (const auto& c : good) {
        const Parsed run = resolveWith(typical, {{}, c.args}, true);
        // args[1] is the value under test, shown on a mismatch.
        EXPECT_EQ(run->error, "") << c.args[1];
        EXPECT_EQ(run->uploadUrl, c.url) << c.args[1];
    }
    // --guid stands in for a missing .id in the URL.
    ConfigDir noId({{".id", std::nullopt}});
    // -g is --guid; with .id dropped it supplies the GUID segment of the URL.
    const Parsed dry = resolveWith(noId, {{}, {"-g", kOtherGuid}}, true);
    EXPECT_EQ(dry->uploadUrl, "https://data.example:443/mpm/v1/upload/SITE1/" + kOtherGuid + "/D/");
}

// Each case runs as an upload and as a dry run. token and error hold the upload run's values, and
// the loop derives what a dry run should show from them and errorInDryRun.
TEST(SettingsResolutionTest, TokenSourceDecisionTable)
{
    // Expected reasons, with "{dir}" expanded per case and kHint already appended.
    const std::string authMissing =
        "{dir}/auth.config: No such file or directory; it is needed to obtain an access token." + kHint;
    const std::string idMissing = "{dir}/.id: No such file or directory; it is needed to obtain an access token." + kHint;
    const std::string siteKeyMismatch =
        "--sitekey OTHER does not match the Site Key SITE1 in {dir}/qsr.config, which the access token is issued for." +
        kHint;
    const std::string guidMismatch = "--guid " + kOtherGuid + " does not match the GUID " + kGuid +
                                     " in {dir}/.id, which the access token is issued for." + kHint;
    struct Case {
        const char* name;
        Scenario setup;
        TokenSourceKind kind;
        std::string token; // outside a dry run
        std::string path;
        std::string note;
        std::string cannotRefreshReason;
        std::string error; // outside a dry run
        bool errorInDryRun = false;
    };
    // A user and password in the Comms Endpoint do not make a host.
    const std::vector<std::string> credentialsInComms = {"--comms-endpoint", "u:pw@127.0.0.1:9"};
    // The password "pw" shows as nine asterisks, so the mask does not follow the password's
    // length.
    const std::string commsRefused = "Comms Endpoint 'u:*********@127.0.0.1:9' is not a host name or address";
    // A token file wins over everything: in the first case an appliance with no auth.config and a
    // mismatched site key still gets no reason and no error. On an appliance, an on-disk token
    // keeps its kind even when a fresh token cannot be requested.
    const Case cases[] = {
        {"token file with content: nothing else is tested",
         {withOnDiskToken({{"tok", "FILE-TOKEN\n"}, {"auth.config", std::nullopt}}),
          std::vector<std::string>{"--log-upload-bearer-token-file", "{dir}/tok", "-s", "OTHER"} + kTokenPathArgs,
          true},
         TokenSourceKind::TokenFile, "FILE-TOKEN\n", "{dir}/tok", "", "", ""},
        {"token file missing",
         {withOnDiskToken(), std::vector<std::string>{"--log-upload-bearer-token-file", "{dir}/tok"} + kTokenPathArgs,
          true},
         TokenSourceKind::TokenFile, "", "{dir}/tok", "", "",
         "bearer token file {dir}/tok is empty or could not be read."},
        {"token file empty",
         {{{"tok", ""}}, {"--log-upload-bearer-token-file", "{dir}/tok"}},
         TokenSourceKind::TokenFile, "", "{dir}/tok", "", "",
         "bearer token file {dir}/tok is empty or could not be read."},
        {"on-disk token",
         {withOnDiskToken(), kTokenPathArgs, true},
         TokenSourceKind::OnDiskToken, "ON-DISK\n", "{dir}/auth/data.jwt", "", "", ""},
        {"on-disk token, no fresh token possible",
         {withOnDiskToken({{"auth.config", std::nullopt}}), kTokenPathArgs, true},
         TokenSourceKind::OnDiskToken, "ON-DISK\n", "{dir}/auth/data.jwt", "", authMissing, ""},
        {"on-disk token, identity override and no fresh token possible",
         {withOnDiskToken({{"auth.config", std::nullopt}}), kTokenPathArgs + std::vector<std::string>{"-s", "OTHER"},
          true},
         TokenSourceKind::OnDiskToken, "ON-DISK\n", "{dir}/auth/data.jwt", "", authMissing, siteKeyMismatch},
        {"on-disk token, identity override",
         {withOnDiskToken(), kTokenPathArgs + std::vector<std::string>{"--sitekey", "OTHER"}, true},
         TokenSourceKind::OnDiskToken, "ON-DISK\n", "{dir}/auth/data.jwt", "", siteKeyMismatch, siteKeyMismatch},
        {"Comms Endpoint",
         {{}, {}, false},
         TokenSourceKind::CommsEndpoint, "", "", "not an appliance or container", "", ""},
        {"Comms Endpoint, prerequisite missing (--guid without a GUID in .id is no override)",
         {{{".id", std::nullopt}}, {"-g", kOtherGuid}, false},
         TokenSourceKind::CommsEndpoint, "", "", "not an appliance or container", idMissing, idMissing},
        {"Comms Endpoint, identity override",
         {{}, {"-g", kOtherGuid}, false},
         TokenSourceKind::CommsEndpoint, "", "", "not an appliance or container", guidMismatch, guidMismatch},
        // A Comms Endpoint that is no host name or address, its password masked.
        {"Comms Endpoint that is no host: refused in a dry run too",
         {{}, credentialsInComms, false},
         TokenSourceKind::CommsEndpoint, "", "", "not an appliance or container", "", commsRefused, true},
        {"on-disk token, Comms Endpoint that is no host: no fresh token possible",
         {withOnDiskToken(), kTokenPathArgs + credentialsInComms, true},
         TokenSourceKind::OnDiskToken, "ON-DISK\n", "{dir}/auth/data.jwt", "", commsRefused + "." + kHint, ""},
        {"token file: the Comms Endpoint is not looked at",
         {{{"tok", "FILE-TOKEN\n"}}, std::vector<std::string>{"--log-upload-bearer-token-file", "{dir}/tok"} +
                                          credentialsInComms},
         TokenSourceKind::TokenFile, "FILE-TOKEN\n", "{dir}/tok", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir dir(c.setup.files);
        // Upload run first, then dry run, against the same directory.
        for (const bool dryRun : {false, true}) {
            SCOPED_TRACE(dryRun ? "dry run" : "upload");
            const Parsed run = resolveWith(dir, c.setup, dryRun);
            const TokenSource& source = run->tokenSource;
            EXPECT_STREQ(kindName(source.kind), kindName(c.kind));
            // A dry run does not read a token file, but does read the on-disk token.
            const bool tokenRead = !dryRun || c.kind == TokenSourceKind::OnDiskToken;
            EXPECT_EQ(source.token, tokenRead ? c.token : "");
            EXPECT_EQ(source.path, expand(c.path, dir.path()));
            EXPECT_EQ(source.note, c.note);
            // Why no fresh token can be requested is worked out in both runs alike.
            EXPECT_EQ(run->cannotRefreshReason, expand(c.cannotRefreshReason, dir.path()));
            EXPECT_EQ(run->warning, "");
            // A dry run keeps only the errors marked errorInDryRun, such as a refused Comms
            // Endpoint; the others stay empty.
            const std::string error = dryRun && !c.errorInDryRun ? "" : expand(c.error, dir.path());
            EXPECT_EQ(run->error, error);
            // A dry run's report shows the error; an upload run ends here.
            const bool stops = !dryRun && !error.empty();
            EXPECT_EQ(run.err, stops ? "Error: " + error + "\n" : "");
            EXPECT_EQ(run.exitCode(), stops ? 1 : -1);
            // Constructing the options writes nothing to standard output in either run.
            EXPECT_EQ(run.out, "");
        }
    }
}

// findOnDiskToken is called directly on the parsed options. A miss returns a Comms Endpoint source
// whose note gives the reason, with path and token empty.
TEST(SettingsResolutionTest, WhyNoOnDiskTokenIsUsed)
{
    struct Case {
        const char* name;
        Scenario setup;
        std::string note; // empty: the on-disk token is used
    };
    // With its own trailing slash the token path still yields a single slash before data.jwt, as
    // the check below requires.
    const std::vector<std::string> tokenPathWithSlash = {"--token-path", "{dir}/auth/"};
    const Case cases[] = {
        {"usable", {withOnDiskToken(), kTokenPathArgs, true}, ""},
        {"token path with its own slash", {withOnDiskToken(), tokenPathWithSlash, true}, ""},
        {"plain Linux machine", {withOnDiskToken(), kTokenPathArgs, false}, "not an appliance or container"},
        {"token files switched off", {withOnDiskToken(), {"--token-path", "NONE"}, true}, "Token Path is None"},
        {"no Data Endpoint",
         {withOnDiskToken({{"qsr.config", kQsrWithoutData}}), kTokenPathArgs, true},
         "{dir}/qsr.config names no Data Endpoint"},
        {"no token file", {{}, kTokenPathArgs, true}, "{dir}/auth/data.jwt: No such file or directory"},
        {"empty token file", {{{"auth/data.jwt", ""}}, kTokenPathArgs, true}, "{dir}/auth/data.jwt: empty"},
        {"directory in its place", {{{"auth/data.jwt/x", "x"}}, kTokenPathArgs, true},
         "{dir}/auth/data.jwt: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir dir(c.setup.files);
        // Dry runs only, so that no upload-run error ends the parse before findOnDiskToken is
        // called.
        const Parsed run = resolveWith(dir, c.setup, true);
        const TokenSource source = run->findOnDiskToken();
        if (c.note.empty()) {
            EXPECT_EQ(source.kind, TokenSourceKind::OnDiskToken);
            EXPECT_EQ(source.path, dir.path() + "/auth/data.jwt");
            EXPECT_EQ(source.token, "ON-DISK\n");
            EXPECT_EQ(source.note, "");
        } else {
            EXPECT_EQ(source.kind, TokenSourceKind::CommsEndpoint);
            EXPECT_EQ(source.note, expand(c.note, dir.path()));
            EXPECT_EQ(source.path, "");
            EXPECT_EQ(source.token, "");
        }
    }
}

// The "no .id" case drops auth.config too yet reports .id, so .id is checked before auth.config.
TEST(SettingsResolutionTest, TokenPrerequisitesInOrder)
{
    struct Case {
        const char* name;
        Files files;
        std::string reason; // empty: none
    };
    const Case cases[] = {
        {"all present", {}, ""},
        {"no .id", {{".id", std::nullopt}, {"auth.config", std::nullopt}},
         "{dir}/.id: No such file or directory; it is needed to obtain an access token."},
        {"empty auth.config", {{"auth.config", ""}}, "{dir}/auth.config: empty; it is needed to obtain an access token."},
        {"no Comms Endpoint", {{"qsr.config", "Data Endpoint: data.example\nSite Key: SITE1\n"}},
         "{dir}/qsr.config names no Comms Endpoint to request an access token from."},
        {"no Data Endpoint", {{"qsr.config", kQsrWithoutData}},
         "{dir}/qsr.config names no Data Endpoint to request an access token for."},
        {"no GUID in .id", {{".id", "not-a-guid\n"}},
         "{dir}/.id holds no valid GUID; it is needed to obtain an access token."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir dir(c.files);
        // --guid and --log-upload-host give the run a GUID and an upload host even in the cases
        // that drop .id or the Data Endpoint.
        const Parsed run = resolveWith(dir, {c.files, {"-g", kGuid, "--log-upload-host", "up.example"}}, true);
        // Cases that change .id pass an empty GUID, as though .id gave none; the others pass the
        // GUID that .id holds. "no .id" and "no GUID in .id" both pass "", and get different
        // reasons.
        const std::string idGuid = c.files.count(".id") ? "" : kGuid;
        // nullopt when every prerequisite is met.
        const std::optional<std::string> reason = run->checkTokenPrerequisites(idGuid);
        EXPECT_EQ(reason.value_or(""), c.reason.empty() ? "" : expand(c.reason, dir.path()) + kHint);
        // With no on-disk token the reason blocks a fresh token.
        EXPECT_EQ(run->cannotRefreshReason, reason.value_or(""));
    }
}

// checkIdentityOverrides gets the GUID read from .id as its argument; an empty one leaves --guid
// nothing to differ from.
TEST(SettingsResolutionTest, IdentityOverrides)
{
    ConfigDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string guidFromIdFile;
        std::string reason; // empty: none
    };
    const Case cases[] = {
        {{}, kGuid, ""},
        {{"-g", kGuid}, kGuid, ""},
        {{"-g", kOtherGuid}, "", ""}, // nothing to compare with
        {{"-g", kOtherGuid}, kGuid,
         "--guid " + kOtherGuid + " does not match the GUID " + kGuid +
             " in {dir}/.id, which the access token is issued for."},
        {{"-s", "SITE1"}, kGuid, ""},
        {{"-s", "OTHER"}, kGuid,
         "--sitekey OTHER does not match the Site Key SITE1 in {dir}/qsr.config, which the access token is issued for."},
        {{"-s", ""}, kGuid,
         "--sitekey  does not match the Site Key SITE1 in {dir}/qsr.config, which the access token is issued for."},
        {{"-s", "OTHER", "-g", kOtherGuid}, kGuid,
         "--guid " + kOtherGuid + " does not match the GUID " + kGuid +
             " in {dir}/.id, which the access token is issued for."},
    };
    for (const Case& c : cases) {
        // -n makes each run a dry run.
        std::vector<std::string> args = {"-c", dir.path(), "-n", "-d", "D", "a.tgz"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Parsed run = logshiptest::runLogship(args);
        // When both --sitekey and --guid differ, only the GUID mismatch is reported, so the GUID
        // is compared first.
        const std::string reason = run->checkIdentityOverrides(c.guidFromIdFile).value_or("");
        EXPECT_EQ(reason, c.reason.empty() ? "" : expand(c.reason, dir.path()) + kHint) << reason;
    }
    // A site key given while none is configured still differs from it.
    ConfigDir noSiteKey(Files{{"qsr.config", "Comms Endpoint: comms.example\nData Endpoint: data.example\n"}});
    const Parsed run = logshiptest::runLogship({"-c", noSiteKey.path(), "-n", "-d", "D", "a.tgz", "-s", "S2"});
    EXPECT_EQ(run->checkIdentityOverrides(kGuid).value_or(""),
              "--sitekey S2 does not match the Site Key  in " + noSiteKey.path() +
                  "/qsr.config, which the access token is issued for." + kHint);
}

// The warning appears only when a token issued for the Data Endpoint would go to another host.
TEST(SettingsResolutionTest, WarningForAnotherUploadHost)
{
    const std::string warning = "uploading to {host} with an access token issued for the Data Endpoint data.example; "
                                "the upload may be rejected. Pass --log-upload-bearer-token-file to supply a token "
                                "for that host.";
    struct Case {
        const char* name;
        Scenario setup;
        const char* host; // of the warning, nullptr: none
    };
    // Only the host name is compared, as written: a different port draws no warning, but
    // "DATA.example" does. A token file, a missing Data Endpoint or an identity mismatch blocking
    // the token each leave no warning.
    const Case cases[] = {
        {"the Data Endpoint itself", {{}, {"--log-upload-host", "data.example", "--log-upload-port", "8443"}}, nullptr},
        {"another host, Comms Endpoint token", {{}, {"--log-upload-host", "up.example"}}, "up.example"},
        {"another host, on-disk token",
         {withOnDiskToken(), kTokenPathArgs + std::vector<std::string>{"--log-upload-host", "up.example"}, true},
         "up.example"},
        {"same address, other spelling", {{}, {"--log-upload-host", "DATA.example"}}, "DATA.example"},
        {"another host, token file",
         {{{"tok", "T"}}, {"--log-upload-host", "up.example", "--log-upload-bearer-token-file", "{dir}/tok"}},
         nullptr},
        {"another host, no Data Endpoint",
         {{{"qsr.config", kQsrWithoutData}}, {"--log-upload-host", "up.example"}},
         nullptr},
        {"another host, but blocked", {{}, {"--log-upload-host", "up.example", "-s", "OTHER"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir dir(c.setup.files);
        const Parsed run = resolveWith(dir, c.setup, true);
        std::string expected;
        if (c.host != nullptr) {
            expected = warning;
            // 6 is the length of "{host}".
            expected.replace(expected.find("{host}"), 6, c.host);
        }
        EXPECT_EQ(run->warning, expected);
        // The upload still goes ahead.
        if (c.host != nullptr) {
            // An upload run with the warning must neither end with an exit code nor print the
            // warning.
            const Parsed upload = resolveWith(dir, c.setup, false);
            EXPECT_FALSE(upload->exitCode.has_value()) << upload.err;
            EXPECT_EQ(upload->warning, expected);
            EXPECT_EQ(upload.err, "") << "the program prints the warning";
        }
    }
}

// transportWarning is kept apart from the host warning. warnings() lists the host warning first,
// then this one.
TEST(SettingsResolutionTest, WarningForADeviceTokenSentUnencrypted)
{
    struct Case {
        const char* name;
        Scenario setup;
        const char* host; // nullptr: no warning
        bool hostWarning; // the warning for another upload host too
    };
    const Case cases[] = {
        {"Comms Endpoint token to the Data Endpoint over HTTP", {{}, {"--log-upload-tls", "false"}}, "data.example",
         false},
        {"on-disk token over HTTP",
         {withOnDiskToken(), kTokenPathArgs + std::vector<std::string>{"--log-upload-tls", "false"}, true},
         "data.example", false},
        {"to another host over HTTP",
         {{}, {"--log-upload-tls", "false", "--log-upload-host", "lab.example"}}, "lab.example", true},
        {"over HTTPS", {{}, {"--log-upload-tls", "true"}}, nullptr, false},
        {"to this machine over HTTP", {{}, {"--log-upload-tls", "false", "--log-upload-host", "127.0.0.1"}}, nullptr,
         true},
        {"to localhost over HTTP", {{}, {"--log-upload-tls", "false", "--log-upload-host", "localhost"}}, nullptr,
         true},
        {"token file over HTTP",
         {{{"tok", "T"}}, {"--log-upload-tls", "false", "--log-upload-bearer-token-file", "{dir}/tok"}}, nullptr,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir dir(c.setup.files);
        const std::string warning =
            c.host == nullptr ? ""
                              : "Log Upload TLS is false, so the access token issued for the Data Endpoint goes "
                                "unencrypted to " + std::string(c.host) + "." + kHint;
        // The upload goes ahead in both runs; the program prints the warnings.
        for (const bool dryRun : {false, true}) {
            SCOPED_TRACE(dryRun ? "dry run" : "upload");
            const Parsed run = resolveWith(dir, c.setup, dryRun);
            // Both warnings leave the run going and print nothing.
            EXPECT_FALSE(run->exitCode.has_value()) << run.err;
            EXPECT_EQ(run->error, "");
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run->transportWarning, warning);
            // A host warning is expected exactly in the cases marked hostWarning; its text is
            // checked by the previous test.
            EXPECT_EQ(run->warning.empty(), !c.hostWarning);
            std::vector<std::string> expected;
            if (c.hostWarning)
                expected.push_back(run->warning);
            if (!warning.empty())
                expected.push_back(warning);
            // Order matters: host warning, then transport warning.
            EXPECT_EQ(run->warnings(), expected);
        }
    }
}

TEST(SettingsResolutionTest, TokenFilesThatCannotServe)
{
    // 65 KiB is 66,560 bytes, over the 65,536-byte limit the error names.
    const std::string large(65 * 1024, 'a');
    const std::string badBytes =
        " holds bytes other than 0x21 to 0x7E before its trailing blanks and line ends, which cannot be sent in a "
        "header.";
    struct Case {
        const char* name;
        Scenario setup;
        std::string error;   // outside a dry run
        bool errorInDryRun;  // the on-disk token is read in a dry run too
    };
    const std::vector<std::string> tokenFileArgs = {"--log-upload-bearer-token-file", "{dir}/tok"};
    // A token file of only line ends is reported as empty, not as bad bytes: trailing blanks and
    // line ends are left out before the token is judged.
    const Case cases[] = {
        {"token file /dev/zero", {{}, {"--log-upload-bearer-token-file", "/dev/zero"}},
         "bearer token file /dev/zero is not a regular file.", false},
        {"token file a FIFO", {{}, {"--log-upload-bearer-token-file", "{dir}/fifo"}},
         "bearer token file {dir}/fifo is not a regular file.", false},
        {"token file of 65 KiB", {{{"tok", large}}, tokenFileArgs},
         "bearer token file {dir}/tok is larger than 65536 bytes.", false},
        {"token file with a header line", {{{"tok", "tok\r\nX-Injected: 1\n"}}, tokenFileArgs},
         "bearer token file {dir}/tok" + badBytes, false},
        {"token file with a blank", {{{"tok", "to k\n"}}, tokenFileArgs}, "bearer token file {dir}/tok" + badBytes,
         false},
        {"token file of line ends", {{{"tok", "\n\r\n"}}, tokenFileArgs},
         "bearer token file {dir}/tok is empty or could not be read.", false},
        {"on-disk token of 65 KiB", {{{"auth/data.jwt", large}}, kTokenPathArgs, true},
         "the on-disk token {dir}/auth/data.jwt is larger than 65536 bytes.", true},
        {"on-disk token with a non-ASCII byte", {{{"auth/data.jwt", "t\xc3\xa9k"}}, kTokenPathArgs, true},
         "the on-disk token {dir}/auth/data.jwt" + badBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir dir(c.setup.files);
        // Every case's fresh directory gets a FIFO, and only the FIFO case points at it. mkfifo
        // fails on an existing path, and the ASSERT then stops the test.
        ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
        const std::string error = expand(c.error, dir.path());
        const Parsed upload = resolveWith(dir, c.setup, false);
        EXPECT_EQ(upload.exitCode(), 1);
        EXPECT_EQ(upload->error, error);
        EXPECT_EQ(upload.err, "Error: " + error + "\n");
        // A refused token is not kept.
        EXPECT_EQ(upload->tokenSource.token, "");
        const Parsed dry = resolveWith(dir, c.setup, true);
        EXPECT_FALSE(dry->exitCode.has_value());
        // A dry run reads the on-disk token but not the token file, so only on-disk errors appear
        // there.
        EXPECT_EQ(dry->error, c.errorInDryRun ? error : "");
    }
}

TEST(SettingsResolutionTest, SiteKeyAndGuid)
{
    ConfigDir dir;
    const Parsed plain = logshiptest::runLogship({"-c", dir.path(), "-n", "-d", "D", "a.tgz"});
    EXPECT_EQ(plain->getSiteKey(), "SITE1");
    EXPECT_EQ(plain->getMpGuid(), kGuid);
    // .id is read anew every time.
    logshiptest::writeFiles(dir.path(), {{".id", kOtherGuid + " trailing words\n"}});
    EXPECT_EQ(plain->getMpGuid(), kOtherGuid);

    // Empty overrides are kept as empty values, not replaced by the files' site key and GUID.
    const Parsed overridden = logshiptest::runLogship({"-c", dir.path(), "-n", "-d", "D", "a.tgz", "-s", "", "-g", ""});
    EXPECT_EQ(overridden->getSiteKey(), "");
    EXPECT_EQ(overridden->getMpGuid(), "");
}
