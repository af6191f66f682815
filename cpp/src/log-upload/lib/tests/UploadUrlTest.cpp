// The upload target, the identifiers that may stand in its URL, and the URL.
#include "UploadUrl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "LogCapture.h"
#include "LogUploadOptions.h"
#include "UploadSettings.h"

namespace {

// The outcome of one build: the URL if one was made, and everything logged to stderr while making
// it.
struct Built {
    std::optional<std::string> url;
    std::string log;
};

Built build(const UploadSettings& settings, const std::string& siteKey, const std::string& guid,
            const std::string& diagnosticsId)
{
    // All log masks are opened so any message from buildUploadUrl lands in the captured stderr. A
    // successful build must leave that text empty.
    vlqtest::LogStateGuard logState;
    vlqtest::LogStateGuard::setMasks(~0UL);
    vlqtest::StderrCapture capture;
    Built built;
    built.url = buildUploadUrl(settings, siteKey, guid, diagnosticsId);
    built.log = capture.text();
    return built;
}

// A GUID-shaped identifier, used both bare and in braces.
const std::string kGuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

} // namespace

TEST(UploadUrlTest, UsableIdentifiers)
{
    struct Case {
        std::string text;
        bool usable;
    };
    // "a." is usable while "." and "..a" are not. A single underscore passes but a doubled one is
    // refused. Path separators, blanks, control bytes, non-ASCII bytes, percent escapes, "#" and
    // "?" are all refused.
    const Case cases[] = {
        {"a-b_c.d", true},
        {kGuid, true},
        {"{" + kGuid + "}", true},
        {"D42", true},
        {"~x+y=z&w;v,u'!@$()[]", true},
        {"..a", false}, // ".." becomes "_"
        {"...", false},
        {".", false},   // names the directory above once decoded
        {"a.", true},
        {"", false},
        {"a/b", false},
        {"a\\b", false},
        {"a:b", false},
        {"a*b", false},
        {"a|b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a b", false},
        {"a\nb", false},
        {"a\rb", false},
        {"a\tb", false},
        {"a\x7f" "b", false},
        {"a__b", false},
        {"a_b", true},
        {"\xc3\xa9", false},
        {"a#b", false}, // the server would see only "a"
        {"a?b", false},
        {"a%2Fb", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUsableIdentifier(c.text), c.usable) << "'" << c.text << "'";
    }
}

TEST(UploadUrlTest, BuildsTheUrlWithPortAndTrailingSlash)
{
    struct Case {
        UploadSettings settings;
        const char* url;
    };
    // Fields are tls, host, port and URI. The URI gains a leading slash, and repeated or trailing
    // slashes collapse to one. The port is written even when it is 443, the URL ends in a slash,
    // and an IPv6 host is bracketed exactly once.
    const Case cases[] = {
        {{true, "up.example", 443, "/mpm/v1/upload"}, "https://up.example:443/mpm/v1/upload/SITE/G/D42/"},
        {{true, "up.example", 443, "/mpm/v1/upload/"}, "https://up.example:443/mpm/v1/upload/SITE/G/D42/"},
        {{true, "up.example", 443, "mpm/v1/upload"}, "https://up.example:443/mpm/v1/upload/SITE/G/D42/"},
        {{true, "up.example", 443, "//a//"}, "https://up.example:443/a/SITE/G/D42/"},
        {{false, "127.0.0.1", 8080, "/u"}, "http://127.0.0.1:8080/u/SITE/G/D42/"},
        // The Data Endpoint keeps an IPv6 host without brackets.
        {{false, "::1", 80, "/u"}, "http://[::1]:80/u/SITE/G/D42/"},
        {{true, "[fd00::7]", 8443, "/u"}, "https://[fd00::7]:8443/u/SITE/G/D42/"},
    };
    for (const Case& c : cases) {
        const Built built = build(c.settings, "SITE", "G", "D42");
        EXPECT_EQ(built.url.value_or("(none)"), c.url);
        EXPECT_EQ(built.log, "");
    }
}

TEST(UploadUrlTest, RefusesWhatCannotFormAUrl)
{
    struct Case {
        const char* name;
        UploadSettings settings;
        std::string siteKey, guid, diagnosticsId;
        const char* log;
    };
    // Valid settings, so each identifier case fails only because of its identifiers.
    const UploadSettings good{true, "up.example", 443, "/u"};
    const Case cases[] = {
        {"empty host", {true, "", 443, "/u"}, "S", "G", "D", "No upload host configured\n"},
        {"unusable site key", good, "S/x", "G", "D",
         "Refusing to build an upload URL from unusable identifiers: site key 'S/x', GUID 'G', diagnostics ID 'D'\n"},
        {"empty GUID", good, "S", "", "D",
         "Refusing to build an upload URL from unusable identifiers: site key 'S', GUID '', diagnostics ID 'D'\n"},
        {"fragment in the diagnostics ID", good, "S", "G", "a#b",
         "Refusing to build an upload URL from unusable identifiers: site key 'S', GUID 'G', diagnostics ID 'a#b'\n"},
        {"host libcurl refuses", {true, "bad host", 8443, "/u"}, "S", "G", "D",
         "Cannot build an upload URL from scheme 'https', host 'bad host', port 8443, URI '/u'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built built = build(c.settings, c.siteKey, c.guid, c.diagnosticsId);
        // gtest evaluates the streamed message only when the check fails, which is exactly when a
        // URL exists to dereference.
        EXPECT_FALSE(built.url.has_value()) << *built.url;
        // The message must follow the function name. The next check requires the whole log to
        // start with the error level.
        EXPECT_NE(built.log.find(" buildUploadUrl) " + std::string(c.log)), std::string::npos) << built.log;
        EXPECT_EQ(built.log.rfind("ERR ", 0), 0u) << built.log;
    }
}

TEST(UploadUrlTest, SettingsFromOptionsAndDefaultHost)
{
    LogUploadOptions options;
    // An empty configured host falls back to the given default.
    UploadSettings settings = makeUploadSettings(options, "data.example");
    EXPECT_TRUE(settings.tls);
    EXPECT_EQ(settings.host, "data.example");
    EXPECT_EQ(settings.port, 443);
    EXPECT_EQ(settings.uri, "/mpm/v1/upload");

    options.onUploadHost("up.example");
    options.onTlsEnabled("false");
    options.onUploadPort("8080");
    // The URI is kept as given ("/x/"); slashes are tidied only when the URL is built.
    options.onUploadUri("/x/");
    settings = makeUploadSettings(options, "data.example");
    EXPECT_FALSE(settings.tls);
    EXPECT_EQ(settings.host, "up.example");
    EXPECT_EQ(settings.port, 8080);
    EXPECT_EQ(settings.uri, "/x/");
}

TEST(UploadUrlTest, LoopbackHosts)
{
    // Loopback covers "localhost" in any case, any 127.x address, and the IPv6 loopback bracketed,
    // bare or written out in full.
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1", "[::1]", "0:0:0:0:0:0:0:1"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    for (const char* host : {"", "128.0.0.1", "10.0.0.1", "::2", "[::1", "localhost.example", "127.0.0.1.example",
                             "up.example", "0.0.0.0"}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
}
