#include "Proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "NetUtil.h"
#include "ProxyTestSupport.h"

namespace {

std::string describe(const Proxy& p)
{
    return ::testing::PrintToString(p);
}

} // namespace

TEST(ProxyTest, ConstructorCompletesSchemeAndPort)
{
    struct Case {
        std::string scheme, host;
        int port;
        std::string username, password;
        std::string wantScheme;
        int wantPort;
    } cases[] = {
        {"", "proxy", 0, "", "", "http", 3128},           // host alone
        {"", "proxy", 1080, "", "", "socks5", 1080},      // the socks5 default port names the scheme
        {"", "proxy", 3128, "", "", "http", 3128},        // http wins over https on their shared port
        {"", "proxy", 8080, "", "", "http", 8080},
        {"https", "proxy", 0, "", "", "https", 3128},
        {"socks5", "proxy", 0, "", "", "socks5", 1080},
        {"ftp", "proxy", 0, "", "", "ftp", 0},            // unknown scheme: no default port
        {"HTTP", "proxy", 0, "", "", "HTTP", 0},          // schemes compare in lower case only
        {"", "", 0, "user", "", "http", 3128},            // any field set completes the record
        {"", "", 0, "", "", "", 0},                       // the empty Proxy stays empty
    };
    for (const Case& c : cases) {
        const Proxy p(c.scheme, c.host, c.port, c.username, c.password);
        EXPECT_EQ(c.wantScheme, p.scheme) << describe(p);
        EXPECT_EQ(c.wantPort, p.port) << describe(p);
        EXPECT_EQ(c.host, p.host);
        EXPECT_EQ(c.username, p.username);
    }
    EXPECT_TRUE(Proxy("", "", 0, "", "").isDirect());
    EXPECT_TRUE(Proxy().isDirect());
    EXPECT_EQ(Proxy("socks5", "s", 1080, "u", "p"), Proxy::socks5("s", "u", "p"));
}

TEST(ProxyTest, EqualityComparesEveryFieldExactly)
{
    const Proxy base("http", "h", 8080, "u", "p");
    EXPECT_EQ(base, Proxy("http", "h", 8080, "u", "p"));
    EXPECT_NE(base, Proxy("https", "h", 8080, "u", "p"));
    EXPECT_NE(base, Proxy("http", "H", 8080, "u", "p"));
    EXPECT_NE(base, Proxy("http", "h", 8081, "u", "p"));
    EXPECT_NE(base, Proxy("http", "h", 8080, "U", "p"));
    EXPECT_NE(base, Proxy("http", "h", 8080, "u", "P"));
}

TEST(ProxyTest, SplitScheme)
{
    struct Case {
        std::string text;
        bool result;
        std::string wantScheme;
        size_t wantPosition;
    } cases[] = {
        {"http://h", true, "http", 7},
        {"https://h:1", true, "https", 8},
        {"socks5://h", true, "socks5", 9},
        {"proxy:3128", true, "preset", 0}, // no scheme: position 0, scheme untouched
        {"ab", true, "preset", 0},         // too short to hold one
        {"ftp://h", false, "preset", 99},
        {"HTTP://h", false, "preset", 99},
        {"://h", false, "preset", 99},
    };
    for (const Case& c : cases) {
        std::string scheme = "preset";
        size_t position = 99;
        EXPECT_EQ(c.result, Proxy::splitScheme(c.text, scheme, position)) << c.text;
        EXPECT_EQ(c.wantScheme, scheme) << c.text;
        EXPECT_EQ(c.wantPosition, position) << c.text;
    }
}

TEST(ProxyTest, FromPacEntry)
{
    struct Case {
        std::string entry;
        Proxy want;
    } cases[] = {
        {"", Proxy()},
        {"ftp://proxy:21", Proxy()},
        {"://proxy", Proxy()},
        {"proxy:70000", Proxy()}, // a port libcurl refuses: nothing usable
        {"proxy", Proxy("http", "proxy", 3128, "", "")},
        {"proxy:8080", Proxy("http", "proxy", 8080, "", "")},
        {"https://proxy", Proxy("https", "proxy", 3128, "", "")},
        {"socks5://proxy", Proxy("socks5", "proxy", 1080, "", "")},
        {"[2001:db8::1]:8080", Proxy("http", "[2001:db8::1]", 8080, "", "")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, Proxy::fromPacEntry(c.entry)) << c.entry;
}

TEST(ProxyTest, UrlRoundTripKeepsPlainCredentialsAndMasksThePassword)
{
    const Proxy p("http", "proxy.local", 8080, "a b:c", "p@ss:w/rd");
    const Url url = p.toUrl();
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ("http://a%20b%3ac:p%40ss%3aw%2frd@proxy.local:8080/", url.toString());
    EXPECT_EQ(p, Proxy::fromUrl(url));
    EXPECT_EQ("http://a b:c:*********@proxy.local:8080/", url.toMaskedString());

    // A URL without a port gives port 0 before completion.
    EXPECT_EQ(Proxy("https", "h", 3128, "", ""), Proxy::fromUrl(Url("https://h")));
    EXPECT_TRUE(Proxy::fromUrl(Url()).isDirect());
    EXPECT_TRUE(Proxy::fromUrl(Url("http://[::1")).isDirect());
    EXPECT_EQ("", Proxy().toUrl().toString());
}

TEST(ProxyTest, UrlBracketsBareIpv6Hosts)
{
    EXPECT_EQ("[2001:db8::1]", Proxy::urlHost("2001:db8::1"));
    EXPECT_EQ("[2001:db8::1]", Proxy::urlHost("[2001:db8::1]"));
    EXPECT_EQ("10.0.0.1", Proxy::urlHost("10.0.0.1"));
    EXPECT_EQ("proxy:8080", Proxy::urlHost("proxy:8080"));

    EXPECT_EQ("http://[2001:db8::1]:8080/", Proxy("http", "2001:db8::1", 8080, "", "").toUrl().toString());
    EXPECT_EQ("socks5://[::1]:1080/", Proxy::socks5("[::1]", "", "").toUrl().toString());
}

TEST(ProxyTest, ToHostAddr)
{
    const HostAddr direct = Proxy().toHostAddr();
    EXPECT_EQ("", direct.text);
    EXPECT_TRUE(direct.address == ACE_INET_Addr());

    const HostAddr v4 = Proxy("http", "127.0.0.1", 8080, "", "").toHostAddr();
    EXPECT_EQ("127.0.0.1", v4.text);
    EXPECT_EQ("127.0.0.1:8080", NetUtil::addrToString(v4.address));

    const HostAddr v6 = Proxy("http", "[::1]", 3129, "", "").toHostAddr();
    EXPECT_EQ("[::1]", v6.text);
    EXPECT_EQ("[::1]:3129", NetUtil::addrToString(v6.address));

    const HostAddr named = Proxy("http", "localhost", 3128, "", "").toHostAddr();
    EXPECT_EQ("localhost", named.text);
    EXPECT_EQ(3128, named.address.get_port_number());
    EXPECT_TRUE(named.address.is_loopback());

    // Nothing to resolve: the address stays unset, without a word.
    const HostAddr unresolved = Proxy("http", "", 8080, "u", "").toHostAddr();
    EXPECT_EQ("", unresolved.text);
    EXPECT_TRUE(unresolved.address == ACE_INET_Addr());
}
