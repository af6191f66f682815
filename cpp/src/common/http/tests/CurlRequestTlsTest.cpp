/*
 * Tests that CurlRequest trusts an HTTPS fixture server only while a PrivateCaStore holding that
 * server's test CA is active. The test first fails against the system store, then succeeds for two
 * requests under the store, and still rejects a server from an unrelated CA. Once the store is
 * gone, it checks that the system bundle is unchanged and that verification fails again.
 */
#include "CurlRequest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Fixture.h"
#include "PrivateCaStore.h"
#include "RequestTestSupport.h"
#include "ScratchDir.h"
#include "StreamLog.h"
#include "TestCa.h"

using httptest::HttpServer;
using httptest::PrivateCaStore;
using httptest::StreamLog;
using httptest::TestCa;
using VLQ::CurlRequest;

namespace {

namespace fs = std::filesystem;

// Two unrelated test CAs, each with a server certificate for 127.0.0.1.
class CurlRequestTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without effective root the test is skipped, since the skip message says the private
        // mount namespace it relies on needs root.
        if (geteuid() != 0)
            GTEST_SKIP() << "a private mount namespace needs root";
        // Each CA gets its own folder under the scratch directory, so the two CAs' generated files
        // cannot overwrite each other.
        fs::create_directories(dirs_.path() / "trusted");
        fs::create_directories(dirs_.path() / "other");
        trusted_ = std::make_unique<TestCa>(dirs_.path() / "trusted", "Trusted Test CA");
        other_ = std::make_unique<TestCa>(dirs_.path() / "other", "Other Test CA");
        ASSERT_TRUE(trusted_->ok()) << trusted_->command();
        ASSERT_TRUE(other_->ok()) << other_->command();
    }

    // The server presents the CA's chain and leaf key, so a client accepts it only when that CA is
    // in its trust store.
    static httptest::ServerTls servedBy(const TestCa& ca) { return {ca.chain(), ca.leafKey()}; }

    ScratchDir dirs_;
    std::unique_ptr<TestCa> trusted_;
    std::unique_ptr<TestCa> other_;
};

const fs::path SYSTEM_BUNDLE = fs::path(PrivateCaStore::STORE) / PrivateCaStore::BUNDLE;

} // namespace

TEST_F(CurlRequestTls, AcceptedOnlyWithTheTrustedTestCa)
{
    HttpServer server({}, servedBy(*trusted_));
    HttpServer stranger({}, servedBy(*other_));
    ASSERT_TRUE(server.ready()) << server.startError();
    ASSERT_TRUE(stranger.ready()) << stranger.startError();
    // Snapshot taken before any store is installed, for the comparison after the block closes.
    const std::string systemBundle = httptest::readText(SYSTEM_BUNDLE);
    StreamLog log;

    // The system's own store does not know the test CA.
    CurlRequest untrusted(server.url("/"));
    // The failure must be a certificate verification failure, not a connect error, which shows the
    // server was reachable.
    EXPECT_FALSE(untrusted.perform(200, log.stream()));
    EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, untrusted.getResultCode()) << untrusted.getSummary();
    EXPECT_TRUE(untrusted.isTlsError());

    {
        PrivateCaStore store(trusted_->ca());
        ASSERT_TRUE(store.active()) << store.error();
        log.clear();
        auto trace = std::make_shared<std::vector<char>>();
        CurlRequest request(server.url("/first"), nullptr, trace);
        ASSERT_TRUE(request.perform(200, log.stream())) << request.getSummary() << "\n" << log.text();
        // The same request object is reused for the second perform; the single preflight line
        // asserted below depends on this reuse within one host.
        request.setUrl(server.url("/second"));
        ASSERT_TRUE(request.perform(200, log.stream())) << request.getSummary() << "\n" << log.text();
        // One TLS session record, and its line, per host.
        const auto negotiated = httptest::linesOf(log, "CurlRequest::preflight");
        ASSERT_EQ(1u, negotiated.size()) << log.text();
        EXPECT_EQ("DBG", negotiated[0].tag);
        // A find result of 0 means the message starts with this prefix; the cipher name is only
        // checked up to "TLS_".
        EXPECT_EQ(0u, negotiated[0].message.find("negotiated TLSv1.3 to 127.0.0.1 (cipher=TLS_"))
            << negotiated[0].message;

        // A certificate from a CA outside the store still fails.
        CurlRequest strange(stranger.url("/"));
        EXPECT_FALSE(strange.perform(200, log.stream()));
        EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, strange.getResultCode()) << strange.getSummary();
    }

    const auto records = server.records();
    // Only /first and /second reached the server; the failed handshakes sent no request, so the
    // stranger has no records.
    ASSERT_EQ(2u, records.size());
    EXPECT_TRUE(records[0]["tls"].asBool());
    EXPECT_EQ("/second", records[1]["path"].asString());
    EXPECT_TRUE(stranger.records().empty());

    // Back in the process's own namespace: the system store is untouched.
    EXPECT_EQ(systemBundle, httptest::readText(SYSTEM_BUNDLE));
    // npos means the trusted CA's certificate text never entered the system bundle.
    EXPECT_EQ(std::string::npos, systemBundle.find(httptest::readText(trusted_->ca())));
    CurlRequest afterwards(server.url("/"));
    EXPECT_FALSE(afterwards.perform(200, log.stream()));
    EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, afterwards.getResultCode());
}
