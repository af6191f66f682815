#include "CurlRequest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CurlSeam.h"
#include "Fixture.h"
#include "LogCapture.h"
#include "NetUtil.h"
#include "RequestTestSupport.h"
#include "StreamLog.h"

using httptest::CurlSeam;
using httptest::HttpServer;
using httptest::Reply;
using httptest::StreamLog;
using VLQ::CurlRequest;

namespace {

// The value libcurl was last given for a long option; -1 when never set.
long lastNumber(const CurlRequest& request, CURLoption option)
{
    const auto call = CurlSeam::last(request.getHandle(), option);
    return call ? call->number : -1;
}

// The text libcurl was last given; "<null>" for null, "<unset>" when never set.
std::string lastText(const CurlRequest& request, CURLoption option)
{
    const auto call = CurlSeam::last(request.getHandle(), option);
    if (!call)
        return "<unset>";
    return call->text ? *call->text : "<null>";
}

} // namespace

TEST(CurlRequestSetup, ConstructorKeepsTlsChecksOnAndSetsNoProxy)
{
    CurlRequest plain("http://127.0.0.1:1/a");
    ASSERT_NE(nullptr, plain.getHandle());
    EXPECT_EQ("http://127.0.0.1:1/a", lastText(plain, CURLOPT_URL));
    EXPECT_EQ(1, lastNumber(plain, CURLOPT_SSL_VERIFYPEER));
    EXPECT_EQ(2, lastNumber(plain, CURLOPT_SSL_VERIFYHOST));
    EXPECT_EQ(1, lastNumber(plain, CURLOPT_NOSIGNAL));
    EXPECT_EQ("http,https", lastText(plain, CURLOPT_REDIR_PROTOCOLS_STR));
    EXPECT_EQ(-1, lastNumber(plain, CURLOPT_FOLLOWLOCATION));
    EXPECT_EQ("<unset>", lastText(plain, CURLOPT_PROXY));
    EXPECT_FALSE(CurlSeam::last(plain.getHandle(), CURLOPT_PREREQFUNCTION));
    EXPECT_FALSE(plain.getSentHeaderTrace());
    EXPECT_EQ("", plain.getErrorBuffer());

    // A trace switches the connection callbacks on.
    CurlRequest traced("http://127.0.0.1:1/", nullptr, std::make_shared<std::vector<char>>());
    for (const CURLoption option : {CURLOPT_DEBUGFUNCTION, CURLOPT_SOCKOPTFUNCTION, CURLOPT_CLOSESOCKETFUNCTION,
                                    CURLOPT_PREREQFUNCTION})
        EXPECT_TRUE(CurlSeam::last(traced.getHandle(), option)) << option;
}

TEST(CurlRequestSetup, VersionString)
{
    const std::string version = CurlRequest::getVersionString();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    EXPECT_EQ(0u, version.find(std::string("libcurl/") + info->version + " " + info->ssl_version + " "))
        << version;
    EXPECT_NE(std::string::npos, version.find(" features=ipv6,ssl,https-proxy")) << version;
}

TEST(CurlRequestSetup, OptionTexts)
{
    struct Case {
        const char* text;
        long expected; // -1: not set at all
    };
    const Case versions[] = {
        {"1.0", 1}, {"1.1", 2}, {"2.0", 3}, {"2tls", 4}, {"2_prior_knowledge", 5}, {"last", 32},
        {"none", 0}, {"HTTP/1.1", 4}, {"2", 4}, {"", -1},
    };
    for (const Case& c : versions) {
        CurlRequest request("http://127.0.0.1:1/");
        request.setHttpVersion(c.text);
        EXPECT_EQ(c.expected, lastNumber(request, CURLOPT_HTTP_VERSION)) << c.text;
    }
    const Case methods[] = {
        {"BASIC", 1}, {"DIGEST", 2}, {"NEGOTIATE", 4}, {"NTLM", 8}, {"DIGEST_IE", 16}, {"NTLM_WB", 32},
        {"BEARER", 64}, {"ANYSAFE", 0xFFFFFEEE}, {"ONLY", 0x80000000L}, {"basic", 0xFFFFFEEF},
    };
    for (const Case& c : methods) {
        CurlRequest request("http://127.0.0.1:1/");
        request.setAuth("user", "secret", c.text);
        EXPECT_EQ(c.expected, lastNumber(request, CURLOPT_HTTPAUTH)) << c.text;
        EXPECT_EQ("user:secret", lastText(request, CURLOPT_USERPWD));
    }
    CurlRequest noPassword("http://127.0.0.1:1/");
    noPassword.setAuth("user", "", "BASIC");
    EXPECT_EQ(-1, lastNumber(noPassword, CURLOPT_HTTPAUTH));
    EXPECT_EQ("<unset>", lastText(noPassword, CURLOPT_USERPWD));

    const struct {
        const char* interfaceName;
        const char* host;
        const char* expected;
    } interfaces[] = {
        {"eth0", "", "if!eth0"},
        {"eth0", "10.1.1.1", "ifhost!eth0!10.1.1.1"},
        {"", "10.1.1.1", "10.1.1.1"},
        {"", "", "<null>"},
    };
    for (const auto& c : interfaces) {
        CurlRequest request("http://127.0.0.1:1/");
        request.setInterface(c.interfaceName, c.host);
        EXPECT_EQ(c.expected, lastText(request, CURLOPT_INTERFACE)) << c.interfaceName << "/" << c.host;
    }
}

TEST(CurlRequestSetup, TimeoutsStayLimits)
{
    const struct {
        ACE_Time_Value limit;
        long milliseconds; // -1: not set
    } cases[] = {
        {ACE_Time_Value(0, 300000), 300}, {ACE_Time_Value(0, 1), 1},       {ACE_Time_Value(0, 999999), 1000},
        {ACE_Time_Value(2, 500000), 2500}, {ACE_Time_Value(30), 30000},    {ACE_Time_Value::zero, 0},
        {ACE_Time_Value(-1), -1},
    };
    for (const auto& c : cases) {
        CurlRequest request("http://127.0.0.1:1/");
        request.setTimeout(c.limit);
        EXPECT_EQ(c.milliseconds, lastNumber(request, CURLOPT_TIMEOUT_MS)) << c.limit.sec() << "." << c.limit.usec();
        EXPECT_EQ(-1, lastNumber(request, CURLOPT_TIMEOUT));
    }
    CurlRequest request("http://127.0.0.1:1/");
    request.setTimeoutMs(-5);
    request.setConnectTimeout(-1);
    EXPECT_EQ(-1, lastNumber(request, CURLOPT_TIMEOUT_MS));
    EXPECT_EQ(-1, lastNumber(request, CURLOPT_CONNECTTIMEOUT));
    // Up to libcurl's largest connect timeout, which it takes; beyond it, that largest.
    for (const long seconds : {7L, CurlRequest::kMaxConnectTimeout, CurlRequest::kMaxConnectTimeout + 1, 3000000L,
                               2147483647L}) {
        request.setConnectTimeout(seconds);
        const auto call = CurlSeam::last(request.getHandle(), CURLOPT_CONNECTTIMEOUT);
        ASSERT_TRUE(call.has_value());
        EXPECT_EQ(std::min(seconds, CurlRequest::kMaxConnectTimeout), call->number) << seconds;
        EXPECT_EQ(CURLE_OK, call->result) << seconds;
    }
    // The limit is libcurl's own: one second more is refused.
    EXPECT_EQ(CURLE_BAD_FUNCTION_ARGUMENT,
              curl_easy_setopt(request.getHandle(), CURLOPT_CONNECTTIMEOUT, CurlRequest::kMaxConnectTimeout + 1));
}

TEST(CurlRequestSetup, TimeoutUnderOneSecondEndsTheTransfer)
{
    HttpServer server({Reply{200, "late", {}, 5.0}});
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    CurlRequest request(server.url("/slow"));
    request.setTimeout(ACE_Time_Value(0, 300000));
    EXPECT_FALSE(request.perform(0, log.stream()));
    EXPECT_TRUE(request.isTimeout());
    const auto lines = httptest::linesOf(log);
    ASSERT_EQ(1u, lines.size()) << log.text();
    EXPECT_EQ("INF", lines[0].tag);
    EXPECT_EQ(0u, lines[0].message.rfind(std::string("curl_easy_perform() timed out: ") +
                                             curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + "(28): "))
        << lines[0].message;
}

TEST(CurlRequestSetup, DnsSettersAreLoggedWhenLibcurlRefusesThem)
{
    vlqtest::LogStateGuard state;
    vlqtest::StderrCapture captured;
    CurlRequest request("http://127.0.0.1:1/");
    request.setDnsServers("127.0.0.1");
    request.setDnsInterface("lo");
    request.setDnsServers("");
    const std::string text = captured.text();
    const auto servers = CurlSeam::last(request.getHandle(), CURLOPT_DNS_SERVERS);
    ASSERT_TRUE(servers);
    EXPECT_FALSE(servers->text) << "the empty text means libcurl's default";
    if (servers->result == CURLE_OK)
        GTEST_SKIP() << "this libcurl has the resolver these options need";
    const std::string refused = std::string("failed: (") + std::to_string(servers->result) + ") ";
    EXPECT_NE(std::string::npos, text.find("CurlRequest::setDnsServers) curl_easy_setopt(CURLOPT_DNS_SERVERS) " +
                                           refused))
        << text;
    EXPECT_NE(std::string::npos, text.find("CurlRequest::setDnsInterface) curl_easy_setopt(CURLOPT_DNS_INTERFACE) "))
        << text;
}

TEST(CurlRequestSetup, HeadersAreReplacedNotAdded)
{
    HttpServer server;
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    CurlRequest request(server.url("/h"));
    request.setHeaders({"X-First: 1", "X-Second: 2"});
    request.setHeaders({"X-Third: 3", "Authorization: Bearer abc", "X-Fourth: 4"});
    ASSERT_TRUE(request.perform(0, log.stream())) << log.text();
    request.setHeaders({});
    ASSERT_TRUE(request.perform(0, log.stream())) << log.text();

    const auto records = server.records();
    ASSERT_EQ(2u, records.size());
    std::vector<std::string> custom;
    for (const Json::Value& header : records[0]["headers"]) {
        if (header[0].asString().rfind("X-", 0) == 0 || header[0].asString() == "Authorization")
            custom.push_back(header[0].asString() + ": " + header[1].asString());
    }
    EXPECT_EQ((std::vector<std::string>{"X-Third: 3", "Authorization: Bearer abc", "X-Fourth: 4"}), custom);
    EXPECT_EQ("", httptest::headerOf(records[1], "X-Third"));
    EXPECT_EQ("", httptest::headerOf(records[1], "Authorization"));
}

TEST(CurlRequestSetup, PostDataKeepsNulBytesAndSurvivesAnEmptyText)
{
    HttpServer server;
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    CurlRequest request(server.url("/post"));
    request.setCustomRequest("POST");
    request.setPostData(std::string("a\0b", 3));
    ASSERT_TRUE(request.perform(0, log.stream())) << log.text();
    request.setPostData("");
    ASSERT_TRUE(request.perform(0, log.stream())) << log.text();

    const auto records = server.records();
    ASSERT_EQ(2u, records.size());
    for (const Json::Value& record : records) {
        EXPECT_EQ("POST", record["method"].asString());
        EXPECT_EQ("3", httptest::headerOf(record, "Content-Length"));
        EXPECT_EQ("YQBi", record["body"]["data_b64"].asString()); // "a\0b"
    }
}

TEST(CurlRequestSetup, HttpVersionOnTheWire)
{
    HttpServer server;
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    for (const char* version : {"1.0", "1.1", "2.0"}) {
        CurlRequest request(server.url("/v"));
        request.setHttpVersion(version);
        ASSERT_TRUE(request.perform(0, log.stream())) << version << "\n" << log.text();
    }
    const auto records = server.records();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("HTTP/1.0", records[0]["version"].asString());
    EXPECT_EQ("HTTP/1.1", records[1]["version"].asString());
    EXPECT_EQ("", httptest::headerOf(records[1], "Upgrade"));
    EXPECT_EQ("h2c", httptest::headerOf(records[2], "Upgrade")); // HTTP/2 asked for over plain HTTP
}

TEST(CurlRequestSetup, BodySizeLimit)
{
    using Overflow = CurlRequest::BodyOverflow;
    // libcurl's chunks, fed directly: the flag tells a cut from a fit, and a
    // short count (which ends the transfer) tells Fail from Drop.
    const char bytes[] = "0123456789AB";
    for (const Overflow overflow : {Overflow::Drop, Overflow::Fail}) {
        CurlRequest direct("http://127.0.0.1:1/");
        direct.setMaxBodySize(10, overflow);
        EXPECT_EQ(6u, CurlRequest::onBody(const_cast<char*>(bytes), 1, 6, &direct));
        EXPECT_FALSE(direct.isTruncated());
        EXPECT_EQ(overflow == Overflow::Fail ? 4u : 6u,
                  CurlRequest::onBody(const_cast<char*>(bytes) + 6, 1, 6, &direct));
        EXPECT_EQ("0123456789", direct.getResponseBody());
        EXPECT_TRUE(direct.isTruncated());
    }

    HttpServer server({Reply{200, "0123456789AB"}});
    ASSERT_TRUE(server.ready()) << server.startError();
    const struct {
        const char* name;
        long limit;
        Overflow overflow;
        bool performed;
        const char* body;
        bool truncated;
    } cases[] = {
        {"Drop, limit below the answer: cut", 10, Overflow::Drop, true, "0123456789", true},
        {"Drop, limit the answer's size: kept whole", 12, Overflow::Drop, true, "0123456789AB", false},
        {"Drop, limit 0: no limit", 0, Overflow::Drop, true, "0123456789AB", false},
        {"Drop, negative limit: no limit", -1, Overflow::Drop, true, "0123456789AB", false},
        {"Fail, limit below the answer: transfer ends", 10, Overflow::Fail, false, "0123456789", true},
        {"Fail, limit the answer's size: kept whole", 12, Overflow::Fail, true, "0123456789AB", false},
        {"Fail, limit 0: no limit", 0, Overflow::Fail, true, "0123456789AB", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamLog log;
        auto callerBody = std::make_shared<std::vector<char>>();
        CurlRequest request(server.url("/body"), callerBody);
        request.setMaxBodySize(c.limit, c.overflow);
        EXPECT_EQ(c.performed, request.perform(200, log.stream())) << log.text();
        EXPECT_EQ(c.performed ? CURLE_OK : CURLE_WRITE_ERROR, request.getResultCode());
        EXPECT_EQ(c.body, request.getResponseBody());
        EXPECT_EQ(c.body, std::string(callerBody->begin(), callerBody->end()));
        EXPECT_EQ(c.truncated, request.isTruncated());
    }
}

TEST(CurlRequestSetup, SetUrlReusesTheRequestAndItsConnection)
{
    HttpServer server({Reply{200, "first"}, Reply{200, "second"}});
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    auto callerBody = std::make_shared<std::vector<char>>();
    CurlRequest request(server.url("/one"), callerBody);
    request.setHeaders({"X-Kept: yes"});
    ASSERT_TRUE(request.perform(200, log.stream())) << log.text();
    EXPECT_EQ("first", std::string(callerBody->begin(), callerBody->end()));

    // The caller still holds its buffer: the request takes a fresh one.
    request.setUrl(server.url("/two"));
    EXPECT_EQ(0, request.getResponseCode());
    EXPECT_EQ("", request.getHeaderText());
    ASSERT_TRUE(request.perform(200, log.stream())) << log.text();
    EXPECT_EQ("second", request.getResponseBody());
    EXPECT_EQ("first", std::string(callerBody->begin(), callerBody->end()));
    EXPECT_EQ(0u, request.getHeaderText().find("HTTP/1.1 200 OK\r\n")) << request.getHeaderText();

    const auto records = server.records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("/two", records[1]["path"].asString());
    EXPECT_EQ("yes", httptest::headerOf(records[1], "X-Kept"));
    EXPECT_EQ(records[0]["client_port"], records[1]["client_port"]) << "one connection for both";
}

TEST(CurlRequestSetup, ResolutionOverridesAccumulate)
{
    HttpServer server;
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    const std::string url = "http://upload.test:" + std::to_string(server.port()) + "/r";
    CurlRequest request(url);
    request.setResolutionOverride("other.test", 443,
                                  {NetUtil::addrFromString("10.0.0.1"), NetUtil::addrFromString("::1")});
    request.setResolutionOverride("upload.test", server.port(), {NetUtil::addrFromString("127.0.0.1")});
    const auto resolve = CurlSeam::last(request.getHandle(), CURLOPT_RESOLVE);
    ASSERT_TRUE(resolve);
    EXPECT_EQ((std::vector<std::string>{"other.test:443:10.0.0.1,::1",
                                        "upload.test:" + std::to_string(server.port()) + ":127.0.0.1"}),
              resolve->list);
    ASSERT_TRUE(request.perform(200, log.stream())) << log.text();
    const auto records = server.records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("upload.test:" + std::to_string(server.port()), httptest::headerOf(records[0], "Host"));
}

TEST(CurlRequestSetup, WithoutAHandleEverythingIsHarmless)
{
    vlqtest::LogStateGuard state;
    vlqtest::StderrCapture captured;
    CurlSeam::failNextInit();
    CurlRequest request("http://127.0.0.1:1/");
    ASSERT_EQ(nullptr, request.getHandle());
    request.setUrl("http://127.0.0.1:2/");
    request.setHttpVersion("1.1");
    request.setHeaders({"X-A: 1"});
    request.setPostData("data");
    request.setTimeout(ACE_Time_Value(1));
    request.setProxies({Proxy("http", "127.0.0.1", 3128, "u", "p")});
    request.setProxy(Proxy("http", "127.0.0.1", 3128, "u", "p"));
    request.setDnsServers("127.0.0.1");
    request.setSentHeaderTrace(nullptr);
    request.addMimePart("a", "b");
    request.setMaxBodySize(5);
    request.setResolutionOverride("h", 80, {NetUtil::addrFromString("127.0.0.1")});
    StreamLog log;
    EXPECT_FALSE(request.perform(0, log.stream()));
    EXPECT_EQ("", log.text());
    EXPECT_EQ("uninitialized", request.getErrorBuffer());
    EXPECT_EQ("", request.getResponseBody());
    EXPECT_TRUE(request.getBodyBuffer());
    EXPECT_EQ("", request.getSummary());
    EXPECT_EQ("", request.getMaskedProxyUrl());
    EXPECT_EQ(5, request.getMaxBodySize());
    EXPECT_EQ(-1, request.getInfoLong(CURLINFO_RESPONSE_CODE));
    EXPECT_EQ("", request.getInfoString(CURLINFO_EFFECTIVE_URL));
    EXPECT_NE(std::string::npos, captured.text().find("curl_easy_setopt(CURLOPT_RESOLVE) failed: (43) "));
}

TEST(CurlRequestSetup, LocalPeersAreRefusedBeforeAnythingIsSent)
{
    HttpServer server;
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    CurlRequest request(server.url("/local"));
    request.setRefuseLocalPeers(true);
    EXPECT_FALSE(request.perform(0, log.stream()));
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, request.getResultCode());
    EXPECT_TRUE(request.isPeerRefused());
    EXPECT_EQ("127.0.0.1", request.getRefusedPeerAddress());
    EXPECT_TRUE(server.records().empty());
    const auto refusal = httptest::linesOf(log, "CurlRequest::preflight");
    ASSERT_EQ(1u, refusal.size()) << log.text();
    EXPECT_EQ("ERR", refusal[0].tag);
    EXPECT_EQ("aborting request: peer address 127.0.0.1 is link-local or loopback", refusal[0].message);

    const struct {
        const char* peer;
        bool refused;
    } peers[] = {
        {"127.0.0.2", true},       {"::1", true},          {"169.254.1.1", true}, {"fe80::1", true},
        {"::ffff:127.0.0.1", true}, {"::ffff:169.254.9.9", true}, {"0.0.0.0", true}, {"::", true},
        {"10.0.0.1", false},       {"2001:db8::1", false}, {"::ffff:10.0.0.1", false},
    };
    for (const auto& c : peers) {
        CurlRequest direct("http://127.0.0.1:1/");
        direct.setRefuseLocalPeers(true);
        std::string peer = c.peer;
        std::string local = "127.0.0.1";
        const int verdict = CurlRequest::preflight(&direct, &peer[0], &local[0], 80, 40000);
        EXPECT_EQ(c.refused ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK, verdict) << c.peer;
        EXPECT_EQ(c.refused, direct.isPeerRefused()) << c.peer;
        EXPECT_EQ(c.refused ? c.peer : "", direct.getRefusedPeerAddress());
    }
    CurlRequest allowing("http://127.0.0.1:1/");
    std::string peer = "127.0.0.1";
    EXPECT_EQ(CURL_PREREQFUNC_OK, CurlRequest::preflight(&allowing, &peer[0], nullptr, 80, 40000));
}

TEST(CurlRequestSetup, SentHeaderTraceAndConnectionRecords)
{
    HttpServer server({Reply{200, "bye", {{"Connection", "close"}}}, Reply{200, "stay"}});
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    auto trace = std::make_shared<std::vector<char>>();
    CurlRequest request(server.url("/t"), nullptr, trace);
    request.setVerbose(true);
    request.setHeaders({"X-Traced: 1"});
    ASSERT_TRUE(request.perform(200, log.stream())) << log.text();
    const std::string sent(trace->begin(), trace->end());
    EXPECT_EQ(0u, sent.find("GET /t HTTP/1.1\r\n")) << sent;
    EXPECT_NE(std::string::npos, sent.find("X-Traced: 1\r\n")) << sent;

    // The server closed the first connection; the second one stays open.
    auto stats = request.getSocketStats(log.stream());
    ASSERT_EQ(1u, stats.size());
    EXPECT_FALSE(stats.front().open);
    EXPECT_TRUE(stats.front().valid);
    EXPECT_EQ(server.port(), stats.front().peer.get_port_number());
    EXPECT_GT(stats.front().bytesSent, 0u);
    ASSERT_TRUE(request.perform(200, log.stream())) << log.text();
    stats = request.getSocketStats(log.stream());
    ASSERT_EQ(2u, stats.size());
    EXPECT_FALSE(stats.front().open);
    EXPECT_TRUE(stats.back().open);
    EXPECT_TRUE(stats.back().valid);
    EXPECT_TRUE(httptest::linesOf(log, "CurlRequest::preflight").empty()) << "plain HTTP has no TLS session";
}
