#pragma once
// A GoogleTest fixture for tests against the local token service over HTTPS
// on 127.0.0.1: a test CA made the whole trusted store of the test's thread
// (and the threads it starts) in a private mount namespace (root only; the
// tests skip otherwise), no proxy from the environment, and a configuration
// directory with ".id" and "auth.config".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <json/json.h>

#include "AuthorizerTestSupport.h"
#include "Base64.h"
#include "PrivateCaStore.h"
#include "ProxyManager.h"
#include "ScratchDir.h"
#include "TestCa.h"
#include "TokenServiceFixture.h"

namespace authtest {

// The body of a recorded request.
inline std::string bodyOf(const Json::Value& record)
{
    return Base64::decodeToString(record["body"]["data_b64"].asString());
}

class TokenServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the private CA store needs root";
        }
        ASSERT_TRUE(ca_.ok()) << ca_.command();
        store_ = std::make_unique<httptest::PrivateCaStore>(ca_.ca());
        ASSERT_TRUE(store_->active()) << store_->error();
        // No test may leave loopback through a proxy of the environment.
        for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
            ::unsetenv(name);
        }
        ProxyManager::reset();
    }
    void TearDown() override
    {
        ProxyManager::reset();
        store_.reset();
    }

    // The service for this test's identity, answering by the script.
    TokenServiceOptions options(const Json::Value& entries = Json::Value(Json::arrayValue)) const
    {
        TokenServiceOptions o;
        o.authConfig = config_.authConfig();
        o.guid = kGuid;
        o.version = kVersion;
        o.script = entries;
        o.tls = httptest::ServerTls{ca_.chain(), ca_.leafKey()};
        return o;
    }
    std::unique_ptr<TokenService> startService(const TokenServiceOptions& o)
    {
        auto service = std::make_unique<TokenService>(o);
        EXPECT_TRUE(service->ready()) << service->startError();
        return service;
    }
    static std::string base(uint16_t port) { return "https://127.0.0.1:" + std::to_string(port); }

    ScratchDir caDir_;
    httptest::TestCa ca_{caDir_.path()};
    std::unique_ptr<httptest::PrivateCaStore> store_;
    ConfigDir config_;
};

} // namespace authtest
