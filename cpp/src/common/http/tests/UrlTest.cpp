#include "Url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

const std::string noError = curl_url_strerror(CURLUE_OK);

// Every getter of a Url without a handle gives nothing.
void expectNothing(const Url& url, const std::string& what)
{
    EXPECT_FALSE(url.isValid()) << what;
    EXPECT_EQ("", url.toString()) << what;
    EXPECT_EQ("", url.getScheme()) << what;
    EXPECT_EQ("", url.getHost()) << what;
    EXPECT_EQ("", url.getUser()) << what;
    EXPECT_EQ("", url.getPassword()) << what;
    EXPECT_EQ(0u, url.getPort()) << what;
    EXPECT_EQ(0u, url.getEffectivePort()) << what;
    EXPECT_EQ("", url.toMaskedString()) << what;
}

} // namespace

TEST(UrlTest, EmptyUrls)
{
    const Url empties[] = {Url(), Url(static_cast<const char*>(nullptr)), Url(""), Url(std::string()),
                           Url(std::string_view())};
    for (const Url& url : empties) {
        expectNothing(url, "empty");
        EXPECT_EQ(noError, url.errorString());
        EXPECT_FALSE(url != Url());
        EXPECT_TRUE(url == Url());
    }
}

TEST(UrlTest, FailedParse)
{
    Url failed("http://[::1");
    expectNothing(failed, "failed");
    EXPECT_NE(noError, failed.errorString());
    EXPECT_TRUE(failed != failed);
    EXPECT_FALSE(failed == failed);
    EXPECT_TRUE(failed != Url());
    EXPECT_TRUE(failed.sameHost(Url())); // both hosts are empty

    // Setters are ignored.
    failed.setScheme("https");
    failed.setHost("example.com");
    failed.setPort(8443);
    failed.setCredentials("u", "p");
    EXPECT_EQ("", failed.appendPath("x"));
    expectNothing(failed, "failed after setters");

    for (const char* text : {"http://h:99999/", "http://u:p/q@h/", "https://a b/"})
        EXPECT_TRUE(Url(text) != Url(text)) << text;
}

TEST(UrlTest, ParsedParts)
{
    const Url url("https://alice:s%40cret@example.com:8443/a/b?q=1#f");
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(noError, url.errorString());
    EXPECT_EQ("https://alice:s%40cret@example.com:8443/a/b?q=1#f", url.toString());
    EXPECT_EQ("https", url.getScheme());
    EXPECT_EQ("example.com", url.getHost());
    EXPECT_EQ("alice", url.getUser());
    EXPECT_EQ("s@cret", url.getPassword());
    EXPECT_EQ(8443u, url.getPort());
    EXPECT_EQ("/a/b", url.getPart(CURLUPART_PATH, 0));
    EXPECT_EQ("", url.getPart(CURLUPART_ZONEID, 0)); // absent part

    EXPECT_EQ("[2001:db8::1]", Url("http://[2001:db8::1]:8080/").getHost());
    // A missing scheme is guessed; a scheme libcurl cannot fetch is accepted.
    EXPECT_EQ("http://example.com/", Url("example.com").toString());
    EXPECT_EQ("ftp://ftp.example.com/x", Url("ftp.example.com/x").toString());
    EXPECT_TRUE(Url("socks5h://proxy:1080").isValid());
    EXPECT_TRUE(Url(std::string_view("http://h/xyz").substr(0, 8)).isValid());
}

TEST(UrlTest, ComparisonAndCopies)
{
    const Url a("http://h:1/a");
    EXPECT_TRUE(a == Url("http://h:1/a"));
    EXPECT_FALSE(a != Url("http://h:1/a"));
    EXPECT_TRUE(a != Url("http://h:1/b"));
    EXPECT_TRUE(a.sameHost(Url("https://h/b")));
    EXPECT_FALSE(a.sameHost(Url("https://g/a")));

    // Copies own their handle.
    Url copy(a);
    copy.appendPath("more");
    EXPECT_EQ("http://h:1/a", a.toString());
    EXPECT_EQ("http://h:1/a/more", copy.toString());

    // Assigning a failed Url removes the handle but keeps the target's code.
    Url target("http://h/");
    target = Url("http://[::1");
    EXPECT_EQ("", target.toString());
    EXPECT_TRUE(target != target);
    EXPECT_EQ(noError, target.errorString());

    // Assigning a parsed Url to a failed one gives it a handle, not the code.
    Url failed("http://[::1");
    const std::string failure = failed.errorString();
    failed = a;
    EXPECT_EQ("http://h:1/a", failed.toString());
    EXPECT_EQ(failure, failed.errorString());

    // A copy takes the code too.
    EXPECT_EQ(failure, Url(Url("http://[::1")).errorString());

    Url self("http://h/");
    const Url& alias = self;
    self = alias;
    EXPECT_EQ("http://h/", self.toString());
}

TEST(UrlTest, Ports)
{
    Url url("https://h/");
    EXPECT_EQ(0u, url.getPort());
    EXPECT_EQ(443u, url.getEffectivePort());
    EXPECT_EQ(80u, Url("http://h/").getEffectivePort());
    EXPECT_EQ(8080u, Url("http://h:8080/").getEffectivePort());

    url.setPort(443); // a default port set explicitly is written
    EXPECT_EQ("https://h:443/", url.toString());
    EXPECT_EQ(443u, url.getPort());
    url.setPort(70000); // refused by libcurl: unchanged
    EXPECT_EQ(443u, url.getPort());
    url.setPort(0);
    EXPECT_EQ("https://h/", url.toString());
    EXPECT_EQ(0u, url.getPort());
}

TEST(UrlTest, PartByPartUploadUrl)
{
    for (const char* uri : {"/mpm/v1/upload/", "mpm/v1/upload", "//mpm/v1/upload//"}) {
        Url url("");
        url.setScheme("https");
        url.setHost("logs.example.com");
        url.setPort(443);
        url.appendPath(Url::trimSlashes(uri));
        url.appendPath("SITE");
        url.appendPath("0f0e0d0c-0b0a-0908-0706-050403020100");
        const std::string text = url.appendPath("DIAG-1/");
        EXPECT_TRUE(url.isValid()) << uri;
        EXPECT_EQ("https://logs.example.com:443/mpm/v1/upload/SITE/0f0e0d0c-0b0a-0908-0706-050403020100/DIAG-1/", text)
            << uri;
        EXPECT_EQ(text, url.toString());
    }

    // An empty scheme or host is not set.
    Url url("");
    url.setScheme("");
    url.setHost("");
    EXPECT_FALSE(url.isValid());
    url.setHost("bad host");
    EXPECT_EQ("", url.getHost());
}

// Reading a URL never changes it: a host with "%" is not taken (libcurl would
// escape it once more at every read); a zone index in brackets is.
TEST(UrlTest, ReadingTheUrlLeavesTheHostAsItWas)
{
    const std::pair<const char*, const char*> cases[] = {
        {"%65vil.com", ""}, // not taken: no URL
        {"ev%il.com", ""},
        {"[fe80::1%25eth0]", "https://[fe80::1%25eth0]:443/a/b/"},
        {"logs.example.com", "https://logs.example.com:443/a/b/"},
    };
    for (const auto& [host, text] : cases) {
        Url url("");
        url.setScheme("https");
        url.setHost(host);
        url.setPort(443);
        url.appendPath("a");
        url.appendPath("b/");
        EXPECT_EQ(text, url.toString()) << host;
        EXPECT_EQ(text, url.toString()) << host;
        EXPECT_EQ(*text != '\0', url.isValid()) << host;
    }
}

TEST(UrlTest, AppendPathAddsOneSlash)
{
    Url url("http://h");
    EXPECT_EQ("http://h/x", url.appendPath("x"));
    EXPECT_EQ("http://h/x/y/", url.appendPath("y/"));
    EXPECT_EQ("http://h/x/y/z", url.appendPath("z"));
    EXPECT_EQ("http://h/x/y/z/", url.appendPath(""));
    EXPECT_EQ("http://h/x/y/z/?q=1", Url("http://h/x/y/?q=1").appendPath("z/"));
}

TEST(UrlTest, FromHttpsHost)
{
    struct Case {
        const char* host;
        unsigned port;
        const char* text;
    };
    const Case cases[] = {
        {"2001:db8::1", 8443, "https://[2001:db8::1]:8443/"},
        {"2001:db8::1", 443, "https://[2001:db8::1]/"},
        {"2001:db8::1", 0, "https://[2001:db8::1]/"},
        {"[2001:db8::1]", 8443, "https://[2001:db8::1]:8443/"},
        {"::ffff:10.0.0.1", 0, "https://[::ffff:10.0.0.1]/"},
        {"10.0.0.1", 8443, "https://10.0.0.1:8443/"},
        {"10.0.0.1", 443, "https://10.0.0.1/"},
        {"comms.example.com", 0, "https://comms.example.com/"},
        {"comms.example.com", 80, "https://comms.example.com:80/"},
        {"bad host", 8443, ""},
        {"", 8443, ""},
    };
    for (const Case& c : cases) {
        const Url url = Url::fromHttpsHost(c.host, c.port, 443);
        EXPECT_EQ(c.text, url.toString()) << c.host << " " << c.port;
        EXPECT_EQ(*c.text != '\0', url.isValid()) << c.host << " " << c.port;
    }
    EXPECT_FALSE(Url::fromHttpsHost("", 8443, 443) != Url()); // empty, not failed
    EXPECT_EQ("https://h:443/", Url::fromHttpsHost("h", 443, 0).toString());
}

TEST(UrlTest, TrimSlashes)
{
    const std::pair<const char*, const char*> both[] = {
        {"//a/b//", "a/b"}, {"///", ""}, {"", ""}, {"a", "a"}, {"/a", "a"}, {"a//", "a"}, {"a//b", "a//b"},
    };
    for (const auto& [text, trimmed] : both)
        EXPECT_EQ(trimmed, Url::trimSlashes(text)) << text;
    const std::pair<const char*, const char*> trailing[] = {
        {"a//", "a"}, {"/", ""}, {"", ""}, {"//a/b//", "//a/b"}, {"a", "a"},
    };
    for (const auto& [text, trimmed] : trailing)
        EXPECT_EQ(trimmed, Url::trimTrailingSlashes(text)) << text;
}

TEST(UrlTest, CredentialsAndMasking)
{
    struct Case {
        const char* user;
        const char* password;
        const char* masked;
    };
    const Case cases[] = {
        {"alice", "p@ss", "http://alice:*********@proxy:3128/"},
        {"alice", "a:b", "http://alice:*********@proxy:3128/"},
        {"alice", "%40", "http://alice:*********@proxy:3128/"},
        {"alice", "p/w?#x@y", "http://alice:*********@proxy:3128/"},
        {"alice", "@@", "http://alice:*********@proxy:3128/"},
        {"a b", "s e c", "http://a b:*********@proxy:3128/"}, // the user is shown decoded
        {"al@ice", "pw", "http://al@ice:*********@proxy:3128/"},
        {"alice", "", "http://alice@proxy:3128/"}, // a user alone is shown unchanged
        {"", "secret", "http://proxy:3128/"},      // no user: no credentials
        // The decoded user's control bytes are escaped: it cannot start a line.
        {"u\nError: forged", "pw", "http://u\\x0aError: forged:*********@proxy:3128/"},
    };
    for (const Case& c : cases) {
        Url url("http://proxy:3128");
        url.setCredentials(c.user, c.password);
        const std::string masked = url.toMaskedString();
        EXPECT_EQ(c.masked, masked) << c.user << ":" << c.password;
        if (*c.user != '\0') {
            EXPECT_EQ(c.user, url.getUser());
            EXPECT_EQ(c.password, url.getPassword());
        }
        if (*c.password != '\0') {
            EXPECT_EQ(std::string::npos, masked.find(c.password)) << masked;
            EXPECT_EQ(std::string::npos, masked.find(Url::escape(c.password))) << masked;
        }
        url.stripCredentials();
        EXPECT_EQ("http://proxy:3128/", url.toString());
        EXPECT_EQ("", url.getUser());
    }

    const std::pair<const char*, const char*> parsed[] = {
        {"http://:pw@h/", "http://:*********@h/"},
        {"http://u:a:b@h:8080/x?y#z", "http://u:*********@h:8080/x?y#z"},
        {"http://u:p%40ss@h/p@th", "http://u:*********@h/p@th"},
        {"http://u:@h/", "http://u:@h/"},
        {"http://u@h/", "http://u@h/"},
        {"http://h/", "http://h/"},
        {"http://u%0aError:%20injected:pw@h/", "http://u\\x0aError:*********@h/"},
    };
    for (const auto& [text, masked] : parsed)
        EXPECT_EQ(masked, Url(text).toMaskedString()) << text;

    // A password without a user is not set either.
    Url url("http://u:old@h/");
    url.setCredentials("u", "");
    EXPECT_EQ("old", url.getPassword());
}

TEST(UrlTest, StripToOrigin)
{
    Url url("https://u:p@h:8443/a/b?q=1#f");
    url.stripToOrigin();
    EXPECT_EQ("https://h:8443/", url.toString());
}

TEST(UrlTest, EscapeAndUnescape)
{
    EXPECT_EQ("a%20b%2F%40~._-AZaz09%3A%25", Url::escape("a b/@~._-AZaz09:%"));
    EXPECT_EQ("a b/@~._-AZaz09:%", Url::unescape("a%20b%2F%40~._-AZaz09%3A%25"));
    EXPECT_EQ(std::string("a\0b", 3), Url::unescape("a%00b")); // decoded NUL bytes are kept
    EXPECT_EQ("%00", Url::escape(std::string(1, '\0')));
    EXPECT_EQ("", Url::escape(""));
}

TEST(UrlTest, EscapeRefusesTextsOfTwoGigabytes)
{
    const std::string huge(size_t(1) << 31, 'a');
    EXPECT_EQ("", Url::escape(huge));
    EXPECT_EQ("", Url::unescape(huge));
}
