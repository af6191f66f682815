/*
 * Tests CurlRequest::perform against local HttpServer and ProxyServer instances. The tests cover
 * which answers count as success for an expected status, and what getSummary, getResultCode and
 * the tagged log lines report for refusals, timeouts and proxy errors. They also cover how
 * multipart bodies from files and descriptors are sent on each perform, how cut-short bodies and
 * over-long answers end, and how CURLE_AGAIN is repeated through CurlSeam. Each case uses a fresh
 * StreamLog and compares the exact tagged lines, so any change of wording in CurlRequest's log
 * shows here. server.records() lists the requests the server saw and proves how many were sent.
 */
#include "CurlRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "CurlSeam.h"
#include "Fixture.h"
#include "RequestTestSupport.h"
#include "ScratchDir.h"
#include "StreamLog.h"

using httptest::CurlSeam;
using httptest::HttpServer;
using httptest::ProxyServer;
using httptest::Reply;
using httptest::StreamLog;
using VLQ::CurlRequest;

namespace {

std::string randomBytes(size_t length)
{
    // A fixed seed gives the same bytes on every run, so the recorded lengths and hashes are
    // reproducible; masking with 0xff keeps each value to one byte.
    std::mt19937 generator(42);
    std::string bytes(length, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// A file opened read-only for the length of a test.
struct DescriptorFile {
    // O_CLOEXEC keeps the descriptor out of any child process; the descriptor is closed when the
    // test's object goes out of scope.
    explicit DescriptorFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~DescriptorFile() { ::close(fd); }
    DescriptorFile(const DescriptorFile&) = delete;
    DescriptorFile& operator=(const DescriptorFile&) = delete;
    const int fd;
};

std::string httpProxy(uint16_t port)
{
    // The proxy as the "Using proxy" log line prints it, before the trailing slash that line adds.
    return "http://127.0.0.1:" + std::to_string(port);
}

} // namespace

TEST(CurlRequestPerform, JudgementOfAnswers)
{
    HttpServer server;
    ASSERT_TRUE(server.ready()) << server.startError();
    // Each row gives the status the server sends, the status perform expects (0 for none) and
    // whether perform succeeds. With 0, 2xx other than 202, 3xx and 404 succeed, while 202, 401,
    // 407 and 500 fail. With a nonzero expectation only that exact status succeeds, so 201
    // expecting 200 fails.
    const struct {
        int status;
        long expected;
        bool ok;
    } cases[] = {
        {200, 0, true},    {201, 0, true},    {204, 0, true},    {301, 0, true},   {302, 0, true},
        {303, 0, true},    {307, 0, true},    {308, 0, true},    {404, 0, true},   {202, 0, false},
        {401, 0, false},   {407, 0, false},   {500, 0, false},   {200, 200, true}, {201, 200, false},
        {302, 200, false}, {404, 404, true},  {500, 500, true},
    };
    size_t requests = 0;
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.status) + " expecting " + std::to_string(c.expected);
        // Every reply, 3xx included, carries a Location header pointing at another path on the
        // same server.
        server.setScript({Reply(c.status, "", {{"Location", server.url("/elsewhere")}})});
        StreamLog log;
        CurlRequest request(server.url("/judge"));
        EXPECT_EQ(c.ok, request.perform(c.expected, log.stream())) << label;
        EXPECT_EQ(c.status, request.getResponseCode()) << label;
        EXPECT_EQ(c.status == 404, request.isNotFound()) << label;
        EXPECT_EQ("HTTP " + std::to_string(c.status), request.getSummary()) << label;
        EXPECT_EQ("", request.getErrorBuffer()) << label;
        const std::string code = std::to_string(c.status);
        // The debug line has two forms: without an expectation it shows curl's return, and with
        // one it also shows the expected code and the connect code.
        const std::string expectedLine =
            c.expected == 0 ? "DBG curl_easy_getinfo() received response code = " + code + " (curl return = 0)"
                            : "DBG curl_easy_getinfo() received response code=" + code + " (expected=" +
                                  std::to_string(c.expected) + ", connect=0 ret=%0)";
        EXPECT_EQ(std::vector<std::string>{expectedLine}, httptest::tagged(httptest::linesOf(log))) << label;
        // Redirects are answers, never followed.
        EXPECT_EQ(++requests, server.records().size()) << label;
    }
}

TEST(CurlRequestPerform, AnAnswerNeverFallsBack)
{
    HttpServer server({Reply(500)});
    ProxyServer fallback;
    ASSERT_TRUE(server.ready()) << server.startError();
    ASSERT_TRUE(fallback.ready()) << fallback.startError();
    StreamLog log;
    CurlRequest request(server.url("/error"));
    // The first entry is a direct connection (empty Proxy). The 500 came from the server itself,
    // so perform fails without trying the fallback proxy, which records nothing.
    request.setProxies({Proxy(), Proxy("http", "127.0.0.1", fallback.port(), "", "")});
    EXPECT_FALSE(request.perform(0, log.stream()));
    EXPECT_EQ(500, request.getResponseCode());
    EXPECT_EQ(std::vector<std::string>{"DBG curl_easy_getinfo() received response code = 500 (curl return = 0)"},
              httptest::tagged(httptest::linesOf(log)));
    EXPECT_TRUE(fallback.records().empty());
}

TEST(CurlRequestPerform, ConnectionRefused)
{
    StreamLog log;
    // closedPort gives a port where nothing listens, so the connection is refused before any
    // answer and the response code stays 0.
    CurlRequest request("http://127.0.0.1:" + std::to_string(httptest::closedPort()) + "/");
    EXPECT_FALSE(request.perform(0, log.stream()));
    EXPECT_EQ(CURLE_COULDNT_CONNECT, request.getResultCode());
    EXPECT_TRUE(request.isConnectError());
    EXPECT_FALSE(request.reachedServer());
    EXPECT_EQ(0, request.getResponseCode());
    ASSERT_NE("", request.getErrorBuffer());
    // The summary has the form "<curl text>(<code>): <error buffer>", here with code 7.
    const std::string summary =
        std::string(curl_easy_strerror(CURLE_COULDNT_CONNECT)) + "(7): " + request.getErrorBuffer();
    EXPECT_EQ(summary, request.getSummary());
    EXPECT_EQ(std::vector<std::string>{"ERR curl_easy_perform() failed: ret=7 response=0 connect=0 summary= " + summary},
              httptest::tagged(httptest::linesOf(log)));
}

TEST(CurlRequestPerform, SummaryTexts)
{
    // Before any perform the summary is empty.
    CurlRequest fresh("http://127.0.0.1:1/");
    EXPECT_EQ("", fresh.getSummary());

    // A timeout behind a proxy that opened the tunnel names both codes.
    HttpServer server({Reply(200, "late", {}, 5.0)});
    ProxyServer proxy;
    ASSERT_TRUE(server.ready()) << server.startError();
    ASSERT_TRUE(proxy.ready()) << proxy.startError();
    StreamLog log;
    // The request's 500 ms limit ends the transfer before the slow reply. The proxy had already
    // answered CONNECT with 200, so the summary ends " (HTTP 0, Proxy 200)" and isProxyError stays
    // false.
    CurlRequest request(server.url("/slow"));
    request.setProxies({Proxy("http", "127.0.0.1", proxy.port(), "", "")});
    request.setTimeoutMs(500);
    EXPECT_FALSE(request.perform(0, log.stream()));
    EXPECT_TRUE(request.isTimeout());
    EXPECT_FALSE(request.isProxyError());
    const std::string summary = std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) + "(28): " +
                                request.getErrorBuffer() + " (HTTP 0, Proxy 200)";
    EXPECT_EQ(summary, request.getSummary());
    EXPECT_EQ((std::vector<std::string>{"INF Using proxy: " + httpProxy(proxy.port()) + "/",
                                        "INF curl_easy_perform() timed out: " + summary}),
              httptest::tagged(httptest::linesOf(log)));
    ASSERT_EQ(1u, proxy.records().size());
    EXPECT_EQ("CONNECT", proxy.records()[0]["method"].asString());

    // libcurl's error text quotes the proxy as given (it refuses this one
    // before any lookup): it is escaped like the proxy's own line.
    StreamLog escapedLog;
    CurlRequest refused("http://127.0.0.1:1/");
    // The proxy host holds an escape byte and the user a newline followed by a level tag. Both
    // must reach the log escaped (\x1b, \x0a), with the password masked, so neither can start a
    // line of its own.
    refused.setProxies({Proxy("http", "pro\x1bxy", 9, "u\nERR forged", "pw")});
    EXPECT_FALSE(refused.perform(0, escapedLog.stream()));
    EXPECT_EQ(CURLE_COULDNT_RESOLVE_PROXY, refused.getResultCode());
    // libcurl's error buffer already shows the host in escaped form.
    EXPECT_NE(std::string::npos, refused.getErrorBuffer().find("pro\\x1bxy")) << refused.getErrorBuffer();
    const std::string escapedSummary =
        std::string(curl_easy_strerror(CURLE_COULDNT_RESOLVE_PROXY)) + "(5): " + refused.getErrorBuffer();
    EXPECT_EQ(escapedSummary, refused.getSummary());
    EXPECT_EQ((std::vector<std::string>{"INF Using proxy: http://u\\x0aERR forged:*********@pro\\x1bxy:9/",
                                        "ERR curl_easy_perform() failed: ret=5 response=0 connect=0 summary= " +
                                            escapedSummary}),
              httptest::tagged(httptest::linesOf(escapedLog)));
}

// A missing file part: no attempt, and nothing of the earlier answer left.
TEST(CurlRequestPerform, AReusedRequestReportsOnlyItsOwnResult)
{
    HttpServer server;
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    CurlRequest request(server.url("/again"));
    ASSERT_TRUE(request.perform(0, log.stream()));
    EXPECT_EQ(200, request.getResponseCode());

    // The earlier 200 must not carry over. The code goes back to 0, and the summary holds only
    // curl's text with code 26, without an error-buffer part.
    request.addMimeFile("file", "/nonexistent/archive.tar.gz", "");
    log.clear();
    EXPECT_FALSE(request.perform(0, log.stream()));
    EXPECT_EQ(0, request.getResponseCode());
    EXPECT_EQ(CURLE_READ_ERROR, request.getResultCode());
    EXPECT_EQ(std::string(curl_easy_strerror(CURLE_READ_ERROR)) + "(26)", request.getSummary());
    EXPECT_EQ(std::vector<std::string>{"ERR curl_mime_filedata() failed: ret=26"},
              httptest::tagged(httptest::linesOf(log)));
    EXPECT_EQ(1u, server.records().size()) << "no attempt without the body";
}

TEST(CurlRequestPerform, MultipartFilePartWithAStoredName)
{
    ScratchDir dir;
    // An odd size above 5 MiB, so a truncated or padded part would show in the recorded length and
    // hash.
    const std::string archive = randomBytes(5 * 1024 * 1024 + 17);
    const auto path = dir.write("bundle.tar.gz", archive);
    HttpServer server({Reply(201)});
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    CurlRequest request(server.url("/upload/S/G/D/"));
    request.setHttpVersion("1.1");
    request.setHeaders({"Authorization: Bearer token", "x-goog-meta-sha256: " + httptest::sha256Hex(archive)});
    // The request has three parts. The first is a file with a stored name. The second is an
    // in-memory part whose embedded zero must be kept. The third is a file with an empty name,
    // which the server sees under the file's own name, bundle.tar.gz.
    request.addMimeFile("file", path, "ApplianceLogs-mp-7-D42.tar.gz");
    request.addMimePart("note", std::string("x\0y", 3));
    request.addMimeFile("plain", path, "");
    // Twice: each perform builds the body anew.
    ASSERT_TRUE(request.perform(0, log.stream())) << log.text();
    ASSERT_TRUE(request.perform(0, log.stream())) << log.text();

    const auto records = server.records();
    ASSERT_EQ(2u, records.size());
    for (const Json::Value& record : records) {
        EXPECT_EQ("POST", record["method"].asString());
        EXPECT_EQ("/upload/S/G/D/", record["path"].asString());
        EXPECT_EQ("Bearer token", httptest::headerOf(record, "Authorization"));
        const Json::Value& parts = record["parts"];
        // Parts arrive in the order they were added.
        ASSERT_EQ(3u, parts.size()) << record.toStyledString();
        EXPECT_EQ("file", parts[0]["name"].asString());
        EXPECT_EQ("ApplianceLogs-mp-7-D42.tar.gz", parts[0]["filename"].asString());
        EXPECT_EQ(archive.size(), parts[0]["length"].asUInt64());
        EXPECT_EQ(httptest::sha256Hex(archive), parts[0]["sha256"].asString());
        EXPECT_EQ("note", parts[1]["name"].asString());
        EXPECT_TRUE(parts[1]["filename"].isNull());
        EXPECT_EQ("eAB5", parts[1]["data_b64"].asString()); // all three bytes of "x\0y"
        EXPECT_EQ("plain", parts[2]["name"].asString());
        EXPECT_EQ("bundle.tar.gz", parts[2]["filename"].asString());
        EXPECT_EQ(httptest::sha256Hex(archive), parts[2]["sha256"].asString());
    }
}

// A part read from a descriptor: exactly its range is sent, whatever the file
// holds beyond it, on every perform; the whole body reaches the connection.
TEST(CurlRequestPerform, DescriptorPartSendsExactlyItsRange)
{
    ScratchDir dir;
    const std::string bytes = randomBytes(3 * 1024 * 1024 + 5);
    // The range stops 5 bytes before the end of the file, so the server's hash would differ if
    // those bytes were sent.
    const std::string range = bytes.substr(0, bytes.size() - 5);
    const DescriptorFile file(dir.write("archive", bytes));
    HttpServer server({Reply(201)});
    ASSERT_TRUE(server.ready()) << server.startError();
    StreamLog log;
    CurlRequest request(server.url("/up"));
    request.addMimeDescriptor("file", file.fd, range.size(), "stored.tgz");
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(request.perform(0, log.stream())) << log.text();
        // The body size counts the multipart framing around the part, so it exceeds the range;
        // bytes sent equal to it means the whole body went out.
        EXPECT_GT(request.getBodySize(), static_cast<int64_t>(range.size()));
        EXPECT_EQ(request.getBodySize(), request.getBodyBytesSent());
    }
    const auto records = server.records();
    ASSERT_EQ(2u, records.size());
    for (const Json::Value& record : records) {
        const Json::Value& part = record["parts"][0];
        EXPECT_EQ("file", part["name"].asString());
        EXPECT_EQ("stored.tgz", part["filename"].asString());
        EXPECT_EQ("application/octet-stream", part["content_type"].asString());
        EXPECT_EQ(range.size(), part["length"].asUInt64());
        EXPECT_EQ(httptest::sha256Hex(range), part["sha256"].asString());
    }
}

// Transfers of a body over 1 MiB (libcurl asks for "100 Continue" first) that
// end without the whole body sent or without a final answer.
TEST(CurlRequestPerform, BodyCutShortOrUnanswered)
{
    ScratchDir dir;
    const std::string bytes = randomBytes(2 * 1024 * 1024);
    const DescriptorFile file(dir.write("archive", bytes));
    // The announced size is 1000 bytes more than the file holds, so reading ends at byte 2097152
    // of 2098152, the numbers this line carries.
    const std::string ended = "ERR request body read failed at byte " + std::to_string(bytes.size()) + " of " +
                              std::to_string(bytes.size() + 1000) + ": the file ended early";
    struct Case {
        const char* name;
        Reply reply;
        uint64_t size;         // the range sent
        bool performed;
        long status;           // 1xx never shows
        bool wholeBodySent;
        const char* logLine;   // expected among the log lines; empty: none
    };
    // In the first case perform fails before any answer, with CURLE_ABORTED_BY_CALLBACK and the
    // read-failure line. In the second it gets 201 before the body is all sent and still succeeds.
    // In the third the whole body is sent but no final answer comes, so perform fails with status
    // 0.
    const std::vector<Case> cases = {
        // The file shrank below the announced size: no waiting for the rest.
        {"file ends early", Reply(201), bytes.size() + 1000, false, 0, false, ended.c_str()},
        {"answered before the body was read", Reply::early(201), bytes.size(), true, 201, false, ""},
        {"no final answer after 100 Continue", Reply::dropped(), bytes.size(), false, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server({c.reply});
        ASSERT_TRUE(server.ready()) << server.startError();
        StreamLog log;
        CurlRequest request(server.url("/up"));
        request.addMimeDescriptor("file", file.fd, c.size, "a.tgz");
        EXPECT_EQ(c.performed, request.perform(0, log.stream())) << log.text();
        EXPECT_EQ(c.status, request.getResponseCode());
        EXPECT_EQ(c.wholeBodySent, request.getBodyBytesSent() == request.getBodySize());
        if (*c.logLine != '\0') {
            EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, request.getResultCode());
            const std::vector<std::string> lines = httptest::tagged(httptest::linesOf(log));
            EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.logLine)) << log.text();
        }
        // An interim 100 Continue must never show as the answer in the summary.
        EXPECT_EQ(std::string::npos, request.getSummary().find("HTTP 100")) << request.getSummary();
    }
}

// Only so much of an answer is kept. With Drop the rest is counted and
// dropped; with Fail the transfer ends as soon as the answer passes the limit.
TEST(CurlRequestPerform, AnswerBeyondTheBodyLimit)
{
    const struct {
        const char* name;
        CurlRequest::BodyOverflow overflow;
        int status;
        int64_t stream; // bytes the server sends, -1: without end
        long expected;  // the status perform expects
        bool performed;
        CURLcode result;
    } cases[] = {
        {"Drop: an 8 MiB answer is cut and the transfer goes on", CurlRequest::BodyOverflow::Drop, 201,
         8 * 1024 * 1024, 0, true, CURLE_OK},
        {"Fail: an endless answer ends at the limit", CurlRequest::BodyOverflow::Fail, 200, -1, 200, false,
         CURLE_WRITE_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply answer(c.status);
        // stream sets how many body bytes the server sends; -1 means without end.
        answer.stream = c.stream;
        HttpServer server({answer});
        ASSERT_TRUE(server.ready()) << server.startError();
        StreamLog log;
        CurlRequest request(server.url("/answer"));
        // The limit is 64 KiB. Drop keeps the first 64 KiB of the 8 MiB answer and succeeds with
        // CURLE_OK, while Fail ends the endless answer with CURLE_WRITE_ERROR. Both leave exactly
        // 64 KiB in the buffer and set isTruncated.
        request.setMaxBodySize(64 * 1024, c.overflow);
        // Only a limit that failed to end an endless answer would wait for this.
        request.setTimeout(ACE_Time_Value(10));
        EXPECT_EQ(c.performed, request.perform(c.expected, log.stream())) << log.text();
        EXPECT_EQ(c.result, request.getResultCode());
        EXPECT_EQ(64u * 1024u, request.getBodyBuffer()->size());
        EXPECT_TRUE(request.isTruncated());
    }
}

TEST(CurlRequestPerform, AgainIsRepeatedABoundedNumberOfTimes)
{
    HttpServer server;
    ASSERT_TRUE(server.ready()) << server.startError();
    const std::string repeat = "WRN curl_easy_perform() asked to be called again; repeat ";
    StreamLog log;
    CurlRequest request(server.url("/again"));
    // The pauses are recorded, not slept.
    std::vector<std::chrono::milliseconds> pauses;
    // The callback replaces sleeping, so the test needs no one-second waits and can check the
    // length of each pause.
    request.setAgainPause([&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    const std::chrono::milliseconds second = std::chrono::seconds(1);
    // One CURLE_AGAIN answer: the single repeat reaches the server and succeeds, giving one
    // warning line and one pause.
    CurlSeam::answerAgain(1);
    EXPECT_TRUE(request.perform(0, log.stream()));
    EXPECT_EQ((std::vector<std::string>{repeat + "1 of 3 in 1 second",
                                        "DBG curl_easy_getinfo() received response code = 200 (curl return = 0)"}),
              httptest::tagged(httptest::linesOf(log)));
    EXPECT_EQ(std::vector<std::chrono::milliseconds>{second}, pauses);

    log.clear();
    pauses.clear();
    // One more CURLE_AGAIN than the repeats allowed. Every repeat pauses one second, then perform
    // gives up with CURLE_AGAIN (ret=81 in the last line), so the log holds three warnings and one
    // error.
    CurlSeam::answerAgain(CurlRequest::AGAIN_REPEATS + 1);
    EXPECT_FALSE(request.perform(0, log.stream()));
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(CurlRequest::AGAIN_REPEATS, second), pauses);
    EXPECT_EQ(CURLE_AGAIN, request.getResultCode());
    const auto lines = httptest::tagged(httptest::linesOf(log));
    ASSERT_EQ(4u, lines.size()) << log.text();
    EXPECT_EQ(repeat + "3 of 3 in 1 second", lines[2]);
    EXPECT_EQ(0u, lines[3].find("ERR curl_easy_perform() failed: ret=81 ")) << lines[3];
    // The server saw only the first perform's request; the second perform never got past the
    // repeated CURLE_AGAIN answers.
    EXPECT_EQ(1u, server.records().size());
}
