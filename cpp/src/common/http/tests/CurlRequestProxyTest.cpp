#include "CurlRequest.h"

#include <gtest/gtest.h>

#include <ace/OS_NS_sys_time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CurlSeam.h"
#include "Fixture.h"
#include "ProxyCredentials.h"
#include "RequestTestSupport.h"
#include "StreamLog.h"

using httptest::CurlSeam;
using httptest::HttpServer;
using httptest::ProxyServer;
using httptest::Reply;
using httptest::StreamLog;
using VLQ::CurlRequest;

namespace {

Proxy loopbackProxy(uint16_t port, const std::string& user = "", const std::string& password = "")
{
    return Proxy("http", "127.0.0.1", port, user, password);
}

// What the proxy options were last set to, "<null>" for null, "<unset>".
std::string proxyOptions(const CurlRequest& request)
{
    const auto text = [&request](CURLoption option) {
        const auto call = CurlSeam::last(request.getHandle(), option);
        return !call ? std::string("<unset>") : call->text ? *call->text : std::string("<null>");
    };
    const auto number = [&request](CURLoption option) {
        const auto call = CurlSeam::last(request.getHandle(), option);
        return call ? std::to_string(call->number) : std::string("<unset>");
    };
    return "proxy=" + text(CURLOPT_PROXY) + " port=" + number(CURLOPT_PROXYPORT) + " type=" +
           number(CURLOPT_PROXYTYPE) + " tunnel=" + number(CURLOPT_HTTPPROXYTUNNEL) + " user=" +
           text(CURLOPT_PROXYUSERNAME) + " password=" + text(CURLOPT_PROXYPASSWORD) + " noproxy=" +
           text(CURLOPT_NOPROXY);
}

// The records' Proxy-Authorization values ("" for none).
std::vector<std::string> proxyAuthorizations(const ProxyServer& proxy)
{
    std::vector<std::string> values;
    for (const Json::Value& record : proxy.records())
        values.push_back(record["proxy_authorization"].isNull() ? "" : record["proxy_authorization"].asString());
    return values;
}

} // namespace

TEST(CurlRequestProxy, ProxyOptions)
{
    CurlRequest request("http://127.0.0.1:1/");
    request.setProxy(Proxy::socks5("socks.test", "", ""));
    EXPECT_EQ("proxy=socks5://socks.test:1080 port=0 type=<unset> tunnel=1 user=<null> password=<null> noproxy=",
              proxyOptions(request));

    request.setProxy(Proxy("http", "first.test", 3128, "alice", "p@ss:word"));
    // Escaped for a libcurl that decodes the option (before 8.7.0).
    const std::string password = VLQ::proxyCredentialOption("p@ss:word");
    EXPECT_EQ("proxy=http://first.test:3128 port=0 type=<unset> tunnel=1 user=alice password=" + password +
                  " noproxy=",
              proxyOptions(request));
    EXPECT_EQ("http://alice:*********@first.test:3128/", request.getMaskedProxyUrl());

    // The next proxy has no credentials: the previous ones are cleared.
    request.setProxy(Proxy("http", "second.test", 8080, "", ""));
    EXPECT_EQ("proxy=http://second.test:8080 port=0 type=<unset> tunnel=1 user=<null> password=<null> noproxy=",
              proxyOptions(request));
    EXPECT_EQ(CurlRequest::AUTH_ANY, CurlSeam::last(request.getHandle(), CURLOPT_PROXYAUTH)->number);

    // No URL for this host: type from the scheme, the bare host, its port.
    request.setProxy(Proxy("socks5", "proxy.test:9050", 1081, "", ""));
    EXPECT_EQ("proxy=proxy.test:9050 port=1081 type=5 tunnel=0 user=<null> password=<null> noproxy=",
              proxyOptions(request));

    request.clearProxy();
    EXPECT_EQ("proxy= port=0 type=5 tunnel=0 user=<null> password=<null> noproxy=<null>", proxyOptions(request));
    request.setProxyUrl("http://h.test:1//");
    EXPECT_EQ("proxy=http://h.test:1/ port=0 type=5 tunnel=1 user=<null> password=<null> noproxy=",
              proxyOptions(request));
    request.setProxyType("socks4a");
    request.setProxyUrl("h.test:2");
    EXPECT_EQ("proxy=h.test:2 port=0 type=6 tunnel=0 user=<null> password=<null> noproxy=", proxyOptions(request));
    request.setProxyType("SOCKS5");
    EXPECT_EQ(6, CurlSeam::last(request.getHandle(), CURLOPT_PROXYTYPE)->number);
    request.setProxyUsername("");
    request.setProxyUsername("bob");
    EXPECT_EQ("bob", *CurlSeam::last(request.getHandle(), CURLOPT_PROXYUSERNAME)->text);

    request.setProxies({});
    EXPECT_EQ("proxy= port=0 type=6 tunnel=0 user=<null> password=<null> noproxy=<null>", proxyOptions(request));
    EXPECT_EQ("", request.getMaskedProxyUrl());
}

TEST(CurlRequestProxy, CredentialOptionsByLibcurlVersion)
{
    const struct {
        unsigned version;
        std::string text;
        std::string option;
    } cases[] = {
        // Before 8.7.0 libcurl decodes the option: escaped, it decodes to the text.
        {0x075801, "u%20x", "u%2520x"},
        {0x0806ff, "a%41b:c@d", "a%2541b%3Ac%40d"},
        {0x070000, "plain-user_1.~", "plain-user_1.~"},
        {0x0806ff, "\xc3\xa4 \"", "%C3%A4%20%22"},
        // From 8.7.0 on it takes the text as it is.
        {0x080700, "a%41b:c@d", "a%41b:c@d"},
        {0x080b01, "u%20x", "u%20x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.option, VLQ::proxyCredentialOption(c.text, c.version)) << std::hex << c.version << " " << c.text;
}

// Whatever the libcurl version, a proxy requiring Basic credentials gets
// the configured bytes, "%" included, from setProxy and from the setters.
TEST(CurlRequestProxy, ProxyReceivesTheCredentialsAsGiven)
{
    const std::string user = "u%20x";
    const std::string password = "a%41b:c@d";
    HttpServer server;
    ProxyServer proxy(0, user + ":" + password);
    ASSERT_TRUE(server.ready()) << server.startError();
    ASSERT_TRUE(proxy.ready()) << proxy.startError();
    StreamLog log;
    CurlRequest request(server.url("/through"));
    request.setProxies({loopbackProxy(proxy.port(), user, password)});
    EXPECT_TRUE(request.perform(200, log.stream())) << log.text();

    CurlRequest setters(server.url("/setters"));
    setters.setProxyUrl("http://127.0.0.1:" + std::to_string(proxy.port()));
    setters.setProxyUsername(user);
    setters.setProxyPassword(password);
    EXPECT_TRUE(setters.perform(200, log.stream())) << log.text();

    const std::vector<std::string> offered = proxyAuthorizations(proxy);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.back(), "Basic dSUyMHg6YSU0MWI6Y0Bk"); // u%20x:a%41b:c@d
    EXPECT_EQ(2u, server.records().size());
}

TEST(CurlRequestProxy, FallbacksAreTriedInOrder)
{
    HttpServer server;
    ProxyServer kept;
    ASSERT_TRUE(server.ready()) << server.startError();
    ASSERT_TRUE(kept.ready()) << kept.startError();
    const Proxy refusing = loopbackProxy(httptest::closedPort());
    const Proxy keptProxy = loopbackProxy(kept.port());
    StreamLog log;
    CurlRequest request(server.url("/fallback"));
    request.setProxies({refusing, Proxy(), keptProxy});
    EXPECT_TRUE(request.perform(0, log.stream())) << log.text();

    auto lines = httptest::tagged(httptest::linesOf(log));
    ASSERT_EQ(4u, lines.size()) << log.text();
    EXPECT_EQ("INF Using proxy: " + refusing.toUrl().toMaskedString(), lines[0]);
    EXPECT_EQ(0u, lines[1].find("ERR curl_easy_perform() failed: ret=7 response=0 connect=0 summary= ")) << lines[1];
    EXPECT_EQ("WRN Retrying curl_easy_perform() against fallback proxy: ", lines[2]);
    EXPECT_EQ("DBG curl_easy_getinfo() received response code = 200 (curl return = 0)", lines[3]);
    EXPECT_EQ(1u, server.records().size());
    EXPECT_TRUE(kept.records().empty());

    // The request goes on direct, with the last proxy as its one fallback.
    const uint16_t closed = httptest::closedPort();
    request.setUrl("http://127.0.0.1:" + std::to_string(closed) + "/gone");
    log.clear();
    EXPECT_FALSE(request.perform(0, log.stream()));
    lines = httptest::tagged(httptest::linesOf(log));
    ASSERT_EQ(3u, lines.size()) << log.text();
    EXPECT_EQ(0u, lines[0].find("ERR curl_easy_perform() failed: ret=7 ")) << lines[0];
    EXPECT_EQ("WRN Retrying curl_easy_perform() against fallback proxy: " + keptProxy.toUrl().toMaskedString(),
              lines[1]);
    EXPECT_EQ(0u, lines[2].find("ERR curl_easy_perform() failed: ")) << lines[2];
    ASSERT_EQ(1u, kept.records().size());
    EXPECT_EQ("CONNECT", kept.records()[0]["method"].asString());
    EXPECT_EQ("127.0.0.1:" + std::to_string(closed), kept.records()[0]["target"].asString());
    EXPECT_TRUE(request.isProxyError()) << "the proxy could not reach the target";
}

TEST(CurlRequestProxy, ProxyAuthenticationRequired)
{
    HttpServer server;
    ProxyServer asking(407);
    ASSERT_TRUE(server.ready()) << server.startError();
    ASSERT_TRUE(asking.ready()) << asking.startError();
    StreamLog log;
    CurlRequest request(server.url("/auth"));
    request.setProxies({loopbackProxy(asking.port()), Proxy()});
    EXPECT_TRUE(request.perform(0, log.stream())) << log.text();
    const auto lines = httptest::tagged(httptest::linesOf(log));
    ASSERT_EQ(4u, lines.size()) << log.text();
    EXPECT_EQ("INF curl_easy_perform() failed: proxy required authentication", lines[1]);
    EXPECT_EQ("WRN Retrying curl_easy_perform() against fallback proxy: ", lines[2]);
    EXPECT_FALSE(asking.records().empty());
    EXPECT_EQ(1u, server.records().size());
}

TEST(CurlRequestProxy, CredentialsAreNeverCarriedToTheNextProxy)
{
    HttpServer server;
    ProxyServer first(407);
    ProxyServer second(407);
    ASSERT_TRUE(server.ready()) << server.startError();
    ASSERT_TRUE(first.ready()) << first.startError();
    ASSERT_TRUE(second.ready()) << second.startError();
    StreamLog log;
    CurlRequest request(server.url("/secret"));
    request.setProxies({loopbackProxy(first.port(), "alice", "s3cret"), loopbackProxy(second.port())});
    EXPECT_FALSE(request.perform(0, log.stream()));
    EXPECT_EQ(407, request.getInfoLong(CURLINFO_HTTP_CONNECTCODE));
    EXPECT_TRUE(request.isProxyError());
    EXPECT_NE(std::string::npos, request.getSummary().find("Proxy 407")) << request.getSummary();

    const std::vector<std::string> offered = proxyAuthorizations(first);
    EXPECT_NE(offered.end(), std::find(offered.begin(), offered.end(), "Basic YWxpY2U6czNjcmV0")); // alice:s3cret
    const std::vector<std::string> none(second.records().size(), "");
    EXPECT_FALSE(none.empty());
    EXPECT_EQ(none, proxyAuthorizations(second));
    EXPECT_EQ(std::string::npos, log.text().find("s3cret"));
    EXPECT_TRUE(server.records().empty());
}

TEST(CurlRequestProxy, ADirectRequestIgnoresTheProxyEnvironment)
{
    HttpServer server;
    ProxyServer environmentProxy;
    ASSERT_TRUE(server.ready()) << server.startError();
    ASSERT_TRUE(environmentProxy.ready()) << environmentProxy.startError();
    httptest::EnvGuard environment;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(environmentProxy.port());
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        environment.set(name, proxyUrl);
    environment.unset("no_proxy");
    environment.unset("NO_PROXY");
    StreamLog log;

    // Left alone, libcurl takes the proxy from the environment.
    CurlRequest untouched(server.url("/untouched"));
    ASSERT_TRUE(untouched.perform(0, log.stream())) << log.text();
    ASSERT_EQ(1u, environmentProxy.records().size()) << "the environment must reach libcurl for this test";

    CurlRequest direct(server.url("/direct"));
    direct.setProxy(loopbackProxy(httptest::closedPort()));
    direct.setProxies({});
    log.clear();
    ASSERT_TRUE(direct.perform(0, log.stream())) << log.text();
    EXPECT_EQ(1u, environmentProxy.records().size());
    ASSERT_EQ(2u, server.records().size());
    EXPECT_EQ("/direct", server.records()[1]["path"].asString());
    EXPECT_EQ(std::vector<std::string>{"DBG curl_easy_getinfo() received response code = 200 (curl return = 0)"},
              httptest::tagged(httptest::linesOf(log)));
}

TEST(CurlRequestProxy, ThroughTinyproxy)
{
    HttpServer server;
    httptest::Tinyproxy tinyproxy("alice:s3cret");
    ASSERT_TRUE(server.ready()) << server.startError();
    ASSERT_TRUE(tinyproxy.ready()) << tinyproxy.startError();
    StreamLog log;
    CurlRequest request(server.url("/via-tinyproxy"));
    request.setProxies({loopbackProxy(tinyproxy.port(), "alice", "s3cret")});
    EXPECT_TRUE(request.perform(200, log.stream())) << log.text();
    EXPECT_EQ(200, request.getInfoLong(CURLINFO_HTTP_CONNECTCODE));
    const auto lines = httptest::tagged(httptest::linesOf(log));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("INF Using proxy: http://alice:*********@127.0.0.1:" + std::to_string(tinyproxy.port()) + "/",
              lines[0]);
    EXPECT_EQ(std::string::npos, log.text().find("s3cret"));
    ASSERT_EQ(1u, server.records().size());
    EXPECT_NE(std::string::npos,
              tinyproxy.log().find("CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1"))
        << tinyproxy.log();

    // Without credentials tinyproxy refuses the tunnel.
    CurlRequest anonymous(server.url("/anonymous"));
    anonymous.setProxies({loopbackProxy(tinyproxy.port())});
    log.clear();
    EXPECT_FALSE(anonymous.perform(200, log.stream()));
    EXPECT_NE(std::string::npos, anonymous.getSummary().find("Proxy 407")) << anonymous.getSummary();
    const auto refused = httptest::tagged(httptest::linesOf(log));
    ASSERT_EQ(2u, refused.size()) << log.text();
    EXPECT_EQ("INF curl_easy_perform() failed: proxy required authentication", refused[1]);
    EXPECT_EQ(1u, server.records().size());
}

// Every attempt gets at most what is left of the deadline, not its 20 s; a
// first attempt past the deadline gets the least limit; no fallback is started.
// An attempt that runs into the deadline ends past it: libcurl may end it a
// millisecond short, which would leave a fallback that millisecond.
TEST(CurlRequestProxy, FallbacksShareTheDeadline)
{
    struct Case {
        const char* name;
        ACE_Time_Value fromNow; // the deadline, from now
        long leastLimit;        // CURLOPT_TIMEOUT_MS of the first attempt, in this range
        long mostLimit;         // (a second of slack for a loaded machine)
        bool reachesServer;     // a 1 ms attempt may or may not get there
    };
    const Case cases[] = {
        {"deadline ahead", ACE_Time_Value(2), 1001, 2000, true},
        {"deadline passed", ACE_Time_Value(-1), 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server({Reply(200, "late", {}, 10)});
        ASSERT_TRUE(server.ready()) << server.startError();
        StreamLog log;
        CurlRequest request(server.url("/slow"));
        request.setTimeoutMs(20000);
        request.setProxies({Proxy(), Proxy()}); // direct, then direct again
        const ACE_Time_Value deadline = ACE_OS::gettimeofday() + c.fromNow;
        request.setDeadline(deadline);
        CurlSeam::holdPerformsUntilPast(deadline);
        const ACE_Time_Value started = ACE_OS::gettimeofday();
        EXPECT_FALSE(request.perform(200, log.stream()));
        const ACE_Time_Value took = ACE_OS::gettimeofday() - started;

        const auto limit = CurlSeam::last(request.getHandle(), CURLOPT_TIMEOUT_MS);
        ASSERT_TRUE(limit);
        EXPECT_LE(limit->number, c.mostLimit);
        EXPECT_GE(limit->number, c.leastLimit);
        EXPECT_LT(took.msec(), 5000);
        EXPECT_TRUE(request.isTimeout()) << request.getSummary();
        EXPECT_NE(std::string::npos, log.text().find("Deadline passed; fallback proxy not tried: ")) << log.text();
        if (c.reachesServer)
            EXPECT_EQ(1u, server.records().size());
        else
            EXPECT_GE(1u, server.records().size());
    }
}
