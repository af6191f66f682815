// The archive upload against the loopback HTTP fixtures: what is sent, which
// statuses count, what is refused before anything is sent, proxies, timeouts.
#include "LogArchiveUploader.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <json/json.h>

#include "Base64.h"
#include "Fixture.h"
#include "LogCapture.h"
#include "MessageDigest.h"
#include "ProxyManager.h"
#include "ScratchDir.h"

namespace {

using httptest::HttpServer;
using httptest::Reply;

// Holds a NUL, CR LF, a boundary-like run of text, '?' and a 0xff byte. A transfer that treated
// the archive as text, or let its bytes reach the multipart framing, would change what the server
// receives.
const std::string kArchiveBytes = std::string("archive\0bytes\r\n--boundary?\xff", 28);

// The lower-case hex SHA-256 that the test expects, compared with both the uploader's result and
// the digests the server records.
std::string sha256Hex(const std::string& data)
{
    return MessageDigest(EVP_sha256()).hexOfBuffer(data.data(), data.size());
}

struct Outcome {
    UploadResult result;
    std::string log;
};

// Runs one upload with every log mask on and stderr captured, with the log state restored on
// return, so tests can match log lines as well as the result.
Outcome runUpload(const LogArchiveUploader& uploader, const std::string& url, const std::filesystem::path& archive,
                  const std::string& token, const std::string& remoteName)
{
    vlqtest::LogStateGuard logState;
    vlqtest::LogStateGuard::setMasks(~0UL);
    vlqtest::StderrCapture capture;
    Outcome outcome;
    outcome.result = uploader.upload(url, archive, token, remoteName);
    outcome.log = capture.text();
    return outcome;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Sets environment variables for one test and removes them again.
class EnvVars {
public:
    // Only unsets the variables; any value a name held before set is not put back.
    ~EnvVars()
    {
        for (const std::string& name : names_)
            unsetenv(name.c_str());
    }
    void set(const std::string& name, const std::string& value)
    {
        setenv(name.c_str(), value.c_str(), 1);
        names_.push_back(name);
    }

private:
    std::vector<std::string> names_;
};

// Every test starts with a server scripted to answer 201, a scratch diag.tar.gz holding
// kArchiveBytes, and an uploader built with (5, 30, false). The later tests vary the second
// argument as the transfer limit and the third as the proxy flag.
class LogArchiveUploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test when the loopback server could not start, instead of
        // letting every request fail.
        ASSERT_TRUE(server.ready()) << server.startError();
        archive = scratch.write("diag.tar.gz", kArchiveBytes);
    }

    // The path has the same shape buildUploadUrl produces, so the recorded path can be compared
    // with it directly.
    std::string url() const { return server.url("/mpm/v1/upload/SITE/G/D42/"); }

    HttpServer server{{Reply{201}}};
    ScratchDir scratch;
    std::filesystem::path archive;
    LogArchiveUploader uploader{5, 30, false};
};

// Checks the whole request: the method, the path, HTTP/1.1, the bearer header, the digest under
// two header names, and no proxy authorization. It also checks a single multipart part named
// "file" with the remote name and the body intact, then the INF success line.
TEST_F(LogArchiveUploaderTest, SendsTheArchiveWithTokenAndDigests)
{
    // A token as read from a token file: its line end is not sent.
    const Outcome outcome = runUpload(uploader, url(), archive, "tok-1.AbC_~+/=\n", "ApplianceLogs-mp-7-D42.tar.gz");
    // Computed independently of the uploader, so it also tests the digest the uploader reports.
    const std::string digest = sha256Hex(kArchiveBytes);
    EXPECT_TRUE(outcome.result.success);
    EXPECT_EQ(outcome.result.status, 201);
    EXPECT_EQ(outcome.result.sha256, digest);

    const std::vector<Json::Value> records = server.records();
    ASSERT_EQ(records.size(), 1u);
    const Json::Value& record = records[0];
    EXPECT_EQ(record["method"].asString(), "POST");
    EXPECT_EQ(record["path"].asString(), "/mpm/v1/upload/SITE/G/D42/");
    EXPECT_EQ(record["version"].asString(), "HTTP/1.1");
    // Only the three headers under test are kept, in the order they were received, so the
    // comparison also fixes their order.
    std::vector<std::string> custom;
    for (const Json::Value& header : record["headers"]) {
        const std::string name = header[0].asString();
        if (name == "Authorization" || name == "x-goog-meta-sha256" || name == "Seaweed-Sha256")
            custom.push_back(name + ": " + header[1].asString());
    }
    EXPECT_EQ(custom, (std::vector<std::string>{"Authorization: Bearer tok-1.AbC_~+/=", "x-goog-meta-sha256: " + digest,
                                                "Seaweed-Sha256: " + digest}));
    // No proxy is in use, so no Proxy-Authorization header may be sent.
    EXPECT_EQ(httptest::headerOf(record, "Proxy-Authorization"), "");
    ASSERT_EQ(record["parts"].size(), 1u);
    const Json::Value& part = record["parts"][0];
    EXPECT_EQ(part["name"].asString(), "file");
    EXPECT_EQ(part["filename"].asString(), "ApplianceLogs-mp-7-D42.tar.gz");
    EXPECT_EQ(part["sha256"].asString(), digest);
    // The fixture records the part's body in base64, so the NUL and 0xff bytes of the archive
    // survive the JSON record.
    const std::vector<unsigned char> received = Base64::decode(part["data_b64"].asString());
    EXPECT_EQ(std::string(received.begin(), received.end()), kArchiveBytes);

    EXPECT_TRUE(contains(outcome.log, "INF ")) << outcome.log;
    EXPECT_TRUE(contains(outcome.log, " LogArchiveUploader::upload) Uploaded " + archive.string() +
                                          " as ApplianceLogs-mp-7-D42.tar.gz to " + url() +
                                          " (no proxy). Response 201, sha256 " + digest + "\n"))
        << outcome.log;
}

// Every status other than 200, 201 and 204 fails with the same error text and a log line naming
// the status. The digest is still reported, and a 301 is not followed.
TEST_F(LogArchiveUploaderTest, SuccessIsTwoHundredTwoHundredOneOrTwoHundredFour)
{
    struct Case {
        int status;
        bool success;
    };
    const Case cases[] = {{200, true}, {201, true}, {204, true},  {202, false}, {301, false},
                          {401, false}, {403, false}, {404, false}, {500, false}};
    const std::string digest = sha256Hex(kArchiveBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Reply::Headers headers;
        // The Location header makes the 301 a real redirection; the single new record shows it was
        // not followed.
        if (c.status == 301)
            headers.push_back({"Location", "/elsewhere/"});
        server.setScript({Reply{c.status, "", headers}});
        // Records accumulate across the cases, so each case counts only the record it adds.
        const size_t before = server.records().size();
        const Outcome outcome = runUpload(uploader, url(), archive, "tok", "name.tgz");
        EXPECT_EQ(outcome.result.success, c.success);
        EXPECT_EQ(outcome.result.status, c.status);
        EXPECT_EQ(outcome.result.sha256, digest);
        EXPECT_EQ(outcome.result.error, c.success ? "" : "the server answered HTTP " + std::to_string(c.status));
        // A redirection is not followed.
        EXPECT_EQ(server.records().size(), before + 1);
        if (c.success) {
            EXPECT_TRUE(contains(outcome.log, ". Response " + std::to_string(c.status) + ", sha256 " + digest))
                << outcome.log;
        } else {
            EXPECT_TRUE(contains(outcome.log, " LogArchiveUploader::upload) Failed to upload " + archive.string() +
                                                  " to " + url() + " (no proxy). Response " +
                                                  std::to_string(c.status) + ": "))
                << outcome.log;
            // A failed upload must not also log the success wording.
            EXPECT_FALSE(contains(outcome.log, "Uploaded ")) << outcome.log;
        }
    }
    // The status rule is also tested directly, including 0, which stands for no response.
    EXPECT_TRUE(isUploadSuccess(204));
    EXPECT_FALSE(isUploadSuccess(0));
}

// Token problems are refused before the archive is touched. The archive here does not exist, yet
// no Cannot hash line appears, no digest is reported and no request reaches the server. Empty and
// blank-only tokens are reported as missing; any other bad byte makes the token unusable.
TEST_F(LogArchiveUploaderTest, RefusesUnusableTokensBeforeReadingTheArchive)
{
    struct Reason {
        const char* log;
        const char* error;
    };
    struct Case {
        const char* name;
        std::string token;
        Reason reason;
    };
    const Reason none = {"No authorization token available; not uploading ", "no authorization token available"};
    const Reason unusable = {"Authorization token holds bytes that cannot be sent in a header; not uploading ",
                             "the authorization token holds bytes that cannot be sent in a header"};
    // A trailing line end is trimmed, as the first test shows. A line end inside the token, a
    // leading or inner blank, a control byte, DEL, a non-ASCII byte or a NUL is not trimmed and
    // makes the token unusable.
    const Case cases[] = {
        {"empty", "", none},
        {"blanks and line ends", " \t\r\n \n", none},
        {"a header line of its own", "tok\r\nX-Injected: 1", unusable},
        {"a bare line feed inside", "tok\nmore", unusable},
        {"leading blank", " tok", unusable},
        {"blank inside", "to k", unusable},
        {"control byte", "tok\x01", unusable},
        {"delete", "tok\x7f", unusable},
        {"beyond ASCII", "t\xc3\xb6k", unusable},
        {"NUL", std::string("tok\0x", 5), unusable},
    };
    // A missing archive would say so, were it read.
    const std::filesystem::path missing = scratch.path() / "missing.tgz";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = runUpload(uploader, url(), missing, c.token, "name.tgz");
        EXPECT_FALSE(outcome.result.success);
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(outcome.result.sha256, "");
        EXPECT_EQ(outcome.result.error, c.reason.error);
        EXPECT_TRUE(contains(outcome.log, "ERR ")) << outcome.log;
        EXPECT_TRUE(contains(outcome.log, " LogArchiveUploader::upload) " + std::string(c.reason.log) +
                                              missing.string() + "\n"))
            << outcome.log;
        // The log shows that the archive was never opened, which the missing path would otherwise
        // reveal.
        EXPECT_FALSE(contains(outcome.log, "Cannot hash")) << outcome.log;
    }
    EXPECT_TRUE(server.records().empty());
}

// An archive that cannot be hashed fails with an error naming its path and the reason. The result
// has status 0 and no digest, and no request is sent.
TEST_F(LogArchiveUploaderTest, RefusesAnArchiveThatCannotBeHashed)
{
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string error;
    };
    const std::filesystem::path missing = scratch.path() / "missing.tgz";
    // The reasons match those of the open check: the system's message for a missing path, "not a
    // regular file" for a directory.
    const Case cases[] = {
        {"missing", missing, missing.string() + " could not be read: No such file or directory"},
        {"a directory", scratch.path(), scratch.path().string() + " could not be read: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path& path = c.path;
        const Outcome outcome = runUpload(uploader, url(), path, "tok", "name.tgz");
        EXPECT_FALSE(outcome.result.success);
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(outcome.result.sha256, "");
        EXPECT_EQ(outcome.result.error, c.error);
        EXPECT_TRUE(contains(outcome.log, " LogArchiveUploader::upload) Cannot hash " + path.string() +
                                              "; not uploading it\n"))
            << outcome.log;
    }
    EXPECT_TRUE(server.records().empty());
}

// A remote name with a separator or ".." is stored in sanitized form, without a warning. An empty
// name quietly falls back to the archive's own name. A name holding a tab, an escape, non-ASCII
// bytes or '#', or a lone ".", falls back with a warning. The warning shows control bytes as \x
// escapes and leaves other bytes as they are.
TEST_F(LogArchiveUploaderTest, StoredNames)
{
    struct Case {
        std::string remoteName;
        const char* stored;
        const char* warnedAbout; // the name as the warning shows it; null: no warning
    };
    const Case cases[] = {
        {"host/name.tgz", "host_name.tgz", nullptr},
        {"a/../b", "a_b", nullptr},
        {"", "diag.tar.gz", nullptr},
        {"a\tb.tgz", "diag.tar.gz", "a\\x09b.tgz"},
        {"a\x1b[31mb.tgz", "diag.tar.gz", "a\\x1b[31mb.tgz"},
        {"a\xc3\xa9.tgz", "diag.tar.gz", "a\xc3\xa9.tgz"},
        {"a#b.tgz", "diag.tar.gz", "a#b.tgz"},
        {".", "diag.tar.gz", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remoteName);
        const size_t before = server.records().size();
        const Outcome outcome = runUpload(uploader, url(), archive, "tok", c.remoteName);
        EXPECT_TRUE(outcome.result.success) << outcome.log;
        const std::vector<Json::Value> records = server.records();
        ASSERT_EQ(records.size(), before + 1);
        // The stored name is read back from the multipart filename the server recorded.
        EXPECT_EQ(records.back()["parts"][0]["filename"].asString(), c.stored);
        const std::string warning = " LogArchiveUploader::upload) Unusable remote filename '" +
                                    std::string(c.warnedAbout ? c.warnedAbout : "") +
                                    "', storing diag.tar.gz under original filename\n";
        // Requires the warning exactly when one is expected, so the silent fallback for an empty
        // name is checked too.
        EXPECT_EQ(contains(outcome.log, warning), c.warnedAbout != nullptr) << outcome.log;
        // The success log line names the name actually stored, not the one asked for.
        EXPECT_TRUE(contains(outcome.log, " as " + std::string(c.stored) + " to ")) << outcome.log;
    }
}

// A body of a little over 3 MiB must arrive with its full length and the same SHA-256 on both
// sides. It is filled with a pattern, not zeros, so a lost or repeated block would change the
// digest.
TEST_F(LogArchiveUploaderTest, AStreamedArchiveLargerThanTheBuffers)
{
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    // Byte i is the low 8 bits of (i * 7919) >> 3; for example, i = 1 gives 989, which is stored
    // as 221.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    const std::filesystem::path big = scratch.write("big.tgz", bytes);
    const Outcome outcome = runUpload(uploader, url(), big, "tok", "big.tgz");
    ASSERT_TRUE(outcome.result.success) << outcome.log;
    const std::vector<Json::Value> records = server.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["parts"][0]["length"].asUInt64(), bytes.size());
    EXPECT_EQ(records[0]["parts"][0]["sha256"].asString(), sha256Hex(bytes));
    EXPECT_EQ(outcome.result.sha256, sha256Hex(bytes));
}

// With no server, or no answer in time, the status is 0 and the log shows a failure with response
// 0.
TEST_F(LogArchiveUploaderTest, NoAnswer)
{
    const std::string digest = sha256Hex(kArchiveBytes);
    // closedPort gives a port with no listener, so the connection is refused at once.
    const std::string refused = "http://127.0.0.1:" + std::to_string(httptest::closedPort()) + "/u/S/G/D/";
    Outcome outcome = runUpload(uploader, refused, archive, "tok", "n.tgz");
    EXPECT_FALSE(outcome.result.success);
    EXPECT_EQ(outcome.result.status, 0);
    // The digest is still reported, although nothing reached a server.
    EXPECT_EQ(outcome.result.sha256, digest);
    EXPECT_TRUE(contains(outcome.log, "Failed to upload " + archive.string() + " to " + refused +
                                          " (no proxy). Response 0: "))
        << outcome.log;

    // A transfer limit ends a server that answers too late ...
    server.setScript({Reply{201, "", {}, 3.0}});
    // A one-second transfer limit against a reply delayed three seconds ends with libcurl's
    // timeout code, 28, in the log.
    outcome = runUpload(LogArchiveUploader(5, 1, false), url(), archive, "tok", "n.tgz");
    EXPECT_FALSE(outcome.result.success);
    EXPECT_EQ(outcome.result.status, 0);
    EXPECT_TRUE(contains(outcome.log, "(28)")) << outcome.log;
    // ... and 0 sets none.
    server.setScript({Reply{201, "", {}, 2.0}});
    // With a transfer limit of 0, a reply two seconds late still succeeds.
    outcome = runUpload(LogArchiveUploader(5, 0, false), url(), archive, "tok", "n.tgz");
    EXPECT_TRUE(outcome.result.success) << outcome.log;
}

// Proxy variables are set in every spelling. Without its proxy flag the uploader goes direct and
// the proxy sees nothing. With the flag, the proxy records the server's host and port as its
// target, and the server still gets the request.
TEST_F(LogArchiveUploaderTest, ProxiesOnlyWithUseSystemProxy)
{
    httptest::ProxyServer proxy;
    ASSERT_TRUE(proxy.ready()) << proxy.startError();
    EnvVars env;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        env.set(name, proxyUrl);
    // Initialized only after the variables are set; the reset at the end keeps this proxy from
    // reaching later tests.
    ProxyManager::initialize();

    Outcome outcome = runUpload(LogArchiveUploader(5, 30, false), url(), archive, "tok", "n.tgz");
    EXPECT_TRUE(outcome.result.success) << outcome.log;
    EXPECT_TRUE(contains(outcome.log, " (no proxy). Response 201")) << outcome.log;
    EXPECT_TRUE(proxy.records().empty());

    outcome = runUpload(LogArchiveUploader(5, 30, true), url(), archive, "tok", "n.tgz");
    EXPECT_TRUE(outcome.result.success) << outcome.log;
    EXPECT_TRUE(contains(outcome.log, " (via proxy). Response 201")) << outcome.log;
    ASSERT_EQ(proxy.records().size(), 1u);
    EXPECT_EQ(proxy.records()[0]["target"].asString(), "127.0.0.1:" + std::to_string(server.port()));
    // Two requests have now reached the server: the direct one and the one made through the proxy.
    EXPECT_EQ(server.records().size(), 2u);

    // No direct attempt follows a proxy that fails.
    proxy.stop();
    outcome = runUpload(LogArchiveUploader(5, 30, true), url(), archive, "tok", "n.tgz");
    EXPECT_FALSE(outcome.result.success);
    EXPECT_TRUE(contains(outcome.log, " (via proxy). Response 0: ")) << outcome.log;
    // The server's count stays at two, so a failed proxy leads to no direct retry.
    EXPECT_EQ(server.records().size(), 2u);
    ProxyManager::reset();
}

} // namespace
