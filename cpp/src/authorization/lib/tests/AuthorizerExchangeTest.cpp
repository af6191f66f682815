// The Authorizer against the local token service over HTTPS on 127.0.0.1,
// trusted through a test CA inside a private mount namespace (root).
#include "Authorizer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AuthorizerTestSupport.h"
#include "Base64.h"
#include "FallbackSigningKey.h"
#include "Fixture.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "ProxyManager.h"
#include "TokenServiceTest.h"

using authtest::ConfigDir;
using authtest::Probe;
using authtest::kDataHost;
using authtest::kGuid;
using authtest::kTenant;
using authtest::kVersion;

namespace {

// One acquireTokens call: whether it succeeded, the token or reason it gave, its captured stderr,
// and its elapsed steady time in seconds.
struct Outcome {
    bool ok = false;
    std::string token;
    std::string reason;
    std::string log;
    double seconds = 0;
};

// The script handed to the service, parsed from JSON text. Its entries, in order, shape the
// answers to successive requests: {} answers normally, and "status"/"body", "fields", "drop" or
// "delay" change that answer.
Json::Value script(const std::string& text)
{
    return authtest::parseJson(text);
}

// Fixture on TokenServiceTest, which supplies config_, startService, options and base. Each test
// starts its own token service on a loopback port and an Authorizer pointed at it.
class TokenExchange : public authtest::TokenServiceTest {
protected:
    // An Authorizer whose Comms Endpoint is 127.0.0.1 at the port.
    std::unique_ptr<Probe> authorizerFor(uint16_t port) const
    {
        // An empty token path and a single "comms" endpoint, so nothing is written to disk.
        return std::make_unique<Probe>(config_.path(), "", 0,
                                       std::vector<QsrConfigOptions::Endpoint>{authtest::endpoint("comms", "127.0.0.1", port)},
                                       kVersion);
    }
    // Asks for the Data Endpoint's access token within the given seconds. With proxies left empty,
    // the Authorizer uses what ProxyManager holds; otherwise the given list is tried in order.
    static Outcome acquire(Probe& authorizer, int seconds,
                           const std::optional<std::vector<Proxy>>& proxies = std::nullopt)
    {
        Outcome outcome;
        vlqtest::StderrCapture capture;
        // steady_clock keeps the measured duration free of wall-clock steps.
        const auto start = std::chrono::steady_clock::now();
        outcome.ok = authorizer.acquireTokens(authtest::dataEndpoint(), ACE_Time_Value(seconds), outcome.token,
                                              outcome.reason, proxies);
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.log = capture.text();
        return outcome;
    }

    // No token the service issued, nor the security token or the device
    // key, shows in the log.
    static void expectNoSecrets(const Outcome& outcome, const Probe& authorizer,
                                const std::vector<Json::Value>& records)
    {
        // Secrets are the plain device key, the fallback signing key, the security token if one
        // was made, and every token the service issued.
        std::vector<std::string> secrets = {authtest::plainDeviceKey(), mp_auth::fallbackSigningKey()};
        if (!authorizer.securityToken_.getValue().empty()) {
            secrets.push_back(authorizer.securityToken_.getValue());
        }
        for (const Json::Value& record : records) {
            if (record["issued"].isString()) {
                secrets.push_back(record["issued"].asString());
            }
        }
        for (const std::string& secret : secrets) {
            EXPECT_EQ(std::string::npos, outcome.log.find(secret)) << secret << " in\n" << outcome.log;
        }
        // The security token's signature alone would do as much harm.
        const std::string signature = authtest::splitToken(authorizer.securityToken_.getValue()).signature;
        // Empty when no security token was generated, as find("") would match any log.
        if (!signature.empty()) {
            EXPECT_EQ(std::string::npos, outcome.log.find(signature)) << outcome.log;
        }
    }
};

// The five token-request headers of a record, in the order received.
std::vector<std::string> tokenHeaders(const Json::Value& record)
{
    // Names are compared in lower case, since header names are case-insensitive. Each line keeps
    // the spelling and order received, so the test checks both.
    static const std::vector<std::string> names = {"content-type", "accept", "authorization", "x-velquor-mp-guid",
                                                   "x-velquor-mp-version"};
    std::vector<std::string> lines;
    // Each header of a record is a [name, value] pair.
    for (const Json::Value& header : record["headers"]) {
        std::string name = header[0].asString();
        std::string lower = name;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (std::find(names.begin(), names.end(), lower) != names.end()) {
            lines.push_back(name + ": " + header[1].asString());
        }
    }
    return lines;
}

} // namespace

// The full exchange has two requests. First the ID token, with the security token as bearer and an
// empty object as body. Then the access token, with that ID token as bearer and the Data Endpoint
// host as audience.
TEST_F(TokenExchange, TwoStepSuccessSendsExactlyTheseRequests)
{
    const auto service = startService(options());
    ASSERT_TRUE(service->ready());
    const auto authorizer = authorizerFor(service->port());
    const Outcome outcome = acquire(*authorizer, 20);
    ASSERT_TRUE(outcome.ok) << outcome.reason << "\n" << outcome.log;
    EXPECT_EQ("", outcome.reason);

    const std::vector<Json::Value> records = service->records();
    // Exactly two requests: no retry, no extra call.
    ASSERT_EQ(2u, records.size());
    const std::string securityToken = authorizer->securityToken_.getValue();
    const std::string idToken = records[0]["issued"].asString();
    const std::vector<std::vector<std::string>> headers = {
        {"Content-Type: application/json", "Accept: application/json", "Authorization: Bearer " + securityToken,
         std::string("X-VELQUOR-MP-GUID: ") + kGuid, std::string("X-VELQUOR-MP-VERSION: ") + kVersion},
        {"Content-Type: application/json", "Accept: application/json", "Authorization: Bearer " + idToken,
         std::string("X-VELQUOR-MP-GUID: ") + kGuid, std::string("X-VELQUOR-MP-VERSION: ") + kVersion},
    };
    const char* const paths[] = {"/authentication/v1/idToken", "/authorization/v1/accessToken"};
    const std::string bodies[] = {"{}", std::string("{\"audience\":[\"https://") + kDataHost + "\"]}"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        // An empty "problems" list means the service found nothing wrong with the request, its
        // bearer included.
        EXPECT_EQ(Json::Value(Json::arrayValue), records[i]["problems"]) << records[i]["problems"];
        EXPECT_EQ("POST", records[i]["method"].asString());
        EXPECT_EQ("HTTP/1.1", records[i]["version"].asString());
        EXPECT_EQ(paths[i], records[i]["path"].asString());
        EXPECT_EQ(headers[i], tokenHeaders(records[i]));
        EXPECT_EQ(bodies[i], authtest::bodyOf(records[i]));
    }
    // One request object: the second request reuses the first connection.
    EXPECT_EQ(records[0]["client_port"], records[1]["client_port"]);
    EXPECT_EQ(records[1]["issued"].asString(), outcome.token);

    const Json::Value& claims = records[0]["claims"];
    // Claims of the signed bearer as the service decoded them: exp lies 36000 s after iat, the
    // issuer is the tenant and the audience is the service's /authentication URL.
    EXPECT_EQ(36000, claims["exp"].asInt64() - claims["iat"].asInt64());
    EXPECT_EQ(kTenant, claims["iss"].asString());
    EXPECT_EQ(base(service->port()) + "/authentication", claims["aud"].asString());

    const std::string b = base(service->port());
    // The INF lines of the Authorizer in order. They name hosts, paths and lifetimes but never a
    // token value.
    const std::vector<std::string> forced = {
        "new securityToken expires in 600 seconds",
        "connecting to " + b,
        "request for " + b + "/authentication/v1/idToken",
        "new idToken expires in 3600 seconds",
        "request for " + b + "/authorization/v1/accessToken",
        std::string("new data accessToken for ") + kDataHost + " expires in 3600 seconds",
    };
    EXPECT_EQ(forced, authtest::messages(outcome.log, "INF", "Authorizer::")) << outcome.log;
    expectNoSecrets(outcome, *authorizer, records);

    // The cached records.
    EXPECT_EQ(outcome.token, authorizer->usableValue(authorizer->endpointRecord("data")).value_or(""));
    EXPECT_EQ(200, authorizer->endpointRecord("data").lastStatus());
    EXPECT_EQ(idToken, authorizer->usableValue(authorizer->idToken_).value_or(""));
}

TEST_F(TokenExchange, EveryFailureSaysWhy)
{
    // Answers of 300 KiB: no more than 64 KiB of one is kept.
    const std::string padding(300 * 1024, 'p');
    // Both padded replies exceed the 65536-byte cap and fail with that reason, not as JSON faults.
    const std::string largeIdReply = R"([{"fields": {"padding": ")" + padding + R"("}}])";
    const std::string largeAccessReply = R"([{}, {"fields": {"accessToken": ")" + padding + R"("}}])";
    const struct {
        const char* name;
        const char* script;
        // A case sets exactly one of idReason and accessReason to a non-empty text. That choice
        // picks which step's wording the reason must have.
        const char* idReason;     // reason of the ID token step, "" when that step succeeds
        const char* accessReason; // reason of the access token step
        // The last ERR line of Authorizer::requestToken; nullptr: not compared.
        // "<base>" stands for the service's base URL, "<echo bytes>" for the
        // length of the quoted signed token (which holds the port, so its
        // length varies). An echoing answer must show, yet without the token.
        const char* lastError = nullptr;
    } cases[] = {
        {"401 for the ID token", R"([{"status": 401, "body": "{\"error\": \"unknown device\"}"}])", "HTTP 401", ""},
        {"ID token missing", R"([{"fields": {"idToken": null}}])", "HTTP 200 with no idToken in the response", ""},
        {"ID token empty", R"([{"fields": {"idToken": ""}}])", "HTTP 200 with no idToken in the response", ""},
        {"ID token not text", R"([{"fields": {"idToken": ["a"]}}])", "HTTP 200 with no idToken in the response", ""},
        // A token that would add header lines to the next request is no token.
        {"ID token with a line end", R"([{"fields": {"idToken": "id-1\r\nX-Injected: 1"}}])",
         "HTTP 200 with an idToken holding bytes other than 0x21 to 0x7E in the response", ""},
        {"ID token with a blank", R"([{"fields": {"idToken": "id 1"}}])",
         "HTTP 200 with an idToken holding bytes other than 0x21 to 0x7E in the response", ""},
        {"access token with a line end", R"([{}, {"fields": {"accessToken": "acc\nX-Injected: 1"}}])", "",
         "HTTP 200 with an accessToken holding bytes other than 0x21 to 0x7E in the response"},
        {"reply not JSON", R"([{"status": 200, "body": "<html>maintenance</html>"}])",
         "HTTP 200 with a response that is not valid JSON", ""},
        {"empty 200 reply", R"([{"status": 200, "body": ""}])", "HTTP 200 with a response that is not valid JSON",
         ""},
        {"expiresIn not a number", R"([{"fields": {"expiresIn": "abc"}}])",
         "HTTP 200 with an expiresIn that is not a whole number of seconds in the response", ""},
        {"expiresIn negative", R"([{"fields": {"expiresIn": -5}}])",
         "HTTP 200 with an expiresIn that is not a whole number of seconds in the response", ""},
        // A service that echoes the bearer it got: the signed token, then the ID token.
        {"401 echoing the signed token",
         R"([{"status": 401, "body": "{\"message\": \"invalid token <bearer>\"}"}])", "HTTP 401", "",
         "curl error requesting idToken from <base>/authentication/v1/idToken: HTTP 401 "
         "{\"message\":\"invalid token (hidden)\"}"},
        {"403 echoing the ID token", R"([{}, {"status": 403, "body": "{\"error\": {\"detail\": \"<bearer>\"}}"}])",
         "", "HTTP 403",
         "curl error requesting data accessToken for data.invalid from <base>/authorization/v1/accessToken: HTTP 403 "
         "{\"error\":{\"detail\":\"(hidden)\"}}"},
        {"bare text echoing the signed token", R"([{"status": 200, "body": "\"<bearer>\""}])",
         "HTTP 200 with no idToken in the response", "",
         "response for idToken refused: HTTP 200 with no idToken in the response: <echo bytes> bytes"},
        {"connection closed", R"([{"drop": true}])", "HTTP request did not complete", ""},
        {"500 for the ID token", R"([{"status": 500, "body": "oops"}])", "HTTP 500", ""},
        {"403 for the access token", R"([{}, {"status": 403, "body": "{\"error\": \"no\"}"}])", "", "HTTP 403"},
        {"access token missing", R"([{}, {"fields": {"accessToken": null}}])", "",
         "HTTP 200 with no accessToken in the response"},
        {"access reply not JSON", R"([{}, {"status": 200, "body": "accessToken=abc"}])", "",
         "HTTP 200 with a response that is not valid JSON"},
        // libcurl sends once more on a fresh connection when a reused one
        // closes without an answer.
        {"access connection closed", R"([{}, {"drop": true}, {"drop": true}])", "", "HTTP request did not complete"},
        {"ID reply of 300 KiB", largeIdReply.c_str(), "response larger than 65536 bytes", ""},
        {"access reply of 300 KiB", largeAccessReply.c_str(), "", "response larger than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto service = startService(options(script(c.script)));
        ASSERT_TRUE(service->ready());
        const auto authorizer = authorizerFor(service->port());
        Outcome outcome = acquire(*authorizer, 20);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ("", outcome.token);
        const std::string b = base(service->port());
        // A failure in the ID step means no access request was tried, so the reason names that
        // step alone.
        const std::string expected =
            *c.idReason != '\0'
                ? "the Comms Endpoint at " + b + " did not issue an ID token (" + c.idReason + ")"
                : "the Comms Endpoint at " + b + " did not issue an access token for " + kDataHost + " (" +
                      c.accessReason + ")";
        EXPECT_EQ(expected, outcome.reason) << outcome.log;
        const std::vector<Json::Value> records = service->records();
        // One request per script entry; the last one failed.
        EXPECT_EQ(script(c.script).size(), records.size());
        for (const Json::Value& record : records) {
            EXPECT_EQ(Json::Value(Json::arrayValue), record["problems"]) << record["problems"];
        }
        // A refused reply leaves no usable token behind.
        EXPECT_FALSE(authorizer->usableValue(authorizer->endpointRecord("data")));
        // The ID token record is checked only when its own step failed; in access-step cases it
        // holds a good token.
        if (*c.idReason != '\0') {
            EXPECT_FALSE(authorizer->usableValue(authorizer->idToken_));
        }
        const std::vector<std::string> errors = authtest::messages(outcome.log, "ERR", "Authorizer::requestToken");
        EXPECT_FALSE(errors.empty()) << outcome.log;
        if (c.lastError != nullptr && !errors.empty()) {
            std::string line = c.lastError;
            // Replaces the first occurrence of the mark; a line without it stays as it is.
            const auto fillIn = [&line](const std::string& mark, const std::string& text) {
                if (const size_t at = line.find(mark); at != std::string::npos) {
                    line.replace(at, mark.size(), text);
                }
            };
            fillIn("<base>", b);
            // The echoed body is the signed token in JSON quotes. A 300-byte token is shown as
            // "302 bytes", so the log gives its length, not its text.
            fillIn("<echo bytes>", std::to_string(authorizer->securityToken_.getValue().size() + 2));
            EXPECT_EQ(line, errors.back());
        }
        expectNoSecrets(outcome, *authorizer, records);
    }
}

TEST_F(TokenExchange, UnreachableServiceDidNotComplete)
{
    // No service listens on this port, so the connection is refused and the reason says the
    // request did not complete.
    const uint16_t port = httptest::closedPort();
    const auto authorizer = authorizerFor(port);
    const Outcome outcome = acquire(*authorizer, 10);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ("the Comms Endpoint at " + base(port) + " did not issue an ID token (HTTP request did not complete)",
              outcome.reason);
}

// With a zero time limit the deadline has passed before the first send. The security token is
// still made and the connection line logged, but the service gets no request.
TEST_F(TokenExchange, ZeroTimeoutSendsNothing)
{
    const auto service = startService(options());
    ASSERT_TRUE(service->ready());
    const auto authorizer = authorizerFor(service->port());
    const Outcome outcome = acquire(*authorizer, 0);
    EXPECT_FALSE(outcome.ok);
    const std::string b = base(service->port());
    EXPECT_EQ("timed out after 0s before requesting an ID token from " + b, outcome.reason);
    EXPECT_TRUE(service->records().empty());
    // The security token was made and the request object created.
    EXPECT_TRUE(authorizer->usableValue(authorizer->securityToken_));
    const std::vector<std::string> forced = {"new securityToken expires in 600 seconds", "connecting to " + b};
    EXPECT_EQ(forced, authtest::messages(outcome.log, "INF", "Authorizer::")) << outcome.log;
}

// The service holds back its answer 30 s, while the Authorizer has 2 s. The single ERR line
// carries libcurl's "Timeout was reached".
TEST_F(TokenExchange, SlowServiceEndsAtTheDeadline)
{
    const struct {
        const char* name;
        const char* script;
        bool idStep;
    } cases[] = {
        {"ID token late", R"([{"delay": 30}])", true},
        {"access token late", R"([{}, {"delay": 30}])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Per case, the delay hits the first request or, after a normal ID reply, the second.
        const auto service = startService(options(script(c.script)));
        ASSERT_TRUE(service->ready());
        const auto authorizer = authorizerFor(service->port());
        const Outcome outcome = acquire(*authorizer, 2);
        EXPECT_FALSE(outcome.ok);
        // Bounded by the time limit, not by the service (30 s).
        EXPECT_GE(outcome.seconds, 1.5);
        EXPECT_LT(outcome.seconds, 5.0);
        const std::string b = base(service->port());
        EXPECT_EQ(c.idStep ? "the Comms Endpoint at " + b + " did not issue an ID token (HTTP request did not complete)"
                           : "the Comms Endpoint at " + b + " did not issue an access token for " + kDataHost +
                                 " (HTTP request did not complete)",
                  outcome.reason);
        const std::vector<std::string> errors = authtest::messages(outcome.log, "ERR", "Authorizer::requestToken");
        ASSERT_EQ(1u, errors.size()) << outcome.log;
        EXPECT_NE(std::string::npos, errors[0].find("Timeout was reached")) << errors[0];
    }
}

TEST_F(TokenExchange, MissingDeviceKeySignsWithTheFallbackNeverLogged)
{
    // An auth.config without DeviceKey makes the Authorizer sign with the fallback key. The
    // service is set to verify with that same key and answers 401 by script.
    config_.writeAuthConfig("{\"TenantId\": \"tenant-0815\"}");
    authtest::TokenServiceOptions o = options(script(R"([{"status": 401, "body": ""}])"));
    o.deviceKey = mp_auth::fallbackSigningKey();
    const auto service = startService(o);
    ASSERT_TRUE(service->ready());
    const auto authorizer = authorizerFor(service->port());
    const Outcome outcome = acquire(*authorizer, 20);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ("the Comms Endpoint at " + base(service->port()) + " did not issue an ID token (HTTP 401)",
              outcome.reason);
    const std::vector<Json::Value> records = service->records();
    ASSERT_EQ(1u, records.size());
    // The service verified the signature with the fallback key.
    EXPECT_EQ(Json::Value(Json::arrayValue), records[0]["problems"]) << records[0]["problems"];
    EXPECT_NE(std::string::npos, outcome.log.find("DeviceKey is missing; signing with dummy key")) << outcome.log;
    // The decoded form of the fallback key must not appear in the log either.
    EXPECT_EQ(std::string::npos, outcome.log.find(Base64::decodeToString(mp_auth::fallbackSigningKey())));
    expectNoSecrets(outcome, *authorizer, records);
}

TEST_F(TokenExchange, MissingAuthConfigFailsAtTheService)
{
    // Without auth.config, the Authorizer logs one error while it is built, then still sends the
    // ID request. The service answers it with 401.
    std::filesystem::remove(config_.authConfig());
    authtest::TokenServiceOptions o = options();
    o.authConfig.clear();
    const auto service = startService(o);
    ASSERT_TRUE(service->ready());
    std::unique_ptr<Probe> authorizer;
    {
        vlqtest::StderrCapture capture;
        authorizer = authorizerFor(service->port());
        const std::string log = capture.text();
        EXPECT_EQ(std::vector<std::string>{"Error: no valid auth.config found"},
                  authtest::messages(log, "ERR", "Authorizer::"))
            << log;
    }
    const Outcome outcome = acquire(*authorizer, 20);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ("the Comms Endpoint at " + base(service->port()) + " did not issue an ID token (HTTP 401)",
              outcome.reason);
    const std::vector<std::string> missing = {
        "TenantId is missing; expecting request for idToken to fail",
        "DeviceKey is missing; signing with dummy key and expecting request for idToken to fail"};
    // Both missing values are reported, each saying the ID request is expected to fail.
    EXPECT_EQ(missing, authtest::messages(outcome.log, "ERR", "Authorizer::getAuthConfigValues")) << outcome.log;
    EXPECT_EQ(1u, service->records().size());
}

TEST_F(TokenExchange, EmptyDeviceKeySendsNothing)
{
    // Unlike a missing key, an empty DeviceKey makes signing fail at once. No fallback is used,
    // nothing is sent and no INF line is written.
    config_.writeAuthConfig("{\"TenantId\": \"tenant-0815\", \"DeviceKey\": \"\"}");
    const auto service = startService(options());
    ASSERT_TRUE(service->ready());
    const auto authorizer = authorizerFor(service->port());
    const Outcome outcome = acquire(*authorizer, 20);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ("failed to generate a security token from auth.config", outcome.reason);
    EXPECT_TRUE(service->records().empty());
    EXPECT_TRUE(authtest::messages(outcome.log, "INF", "Authorizer::").empty()) << outcome.log;
}

TEST_F(TokenExchange, EncipheredDeviceKeyIsAcceptedLikeThePlainOne)
{
    Json::Value config(Json::objectValue);
    config["TenantId"] = kTenant;
    // The key is stored enciphered. The service checks with the plain key, so an empty problems
    // list on the first request shows the Authorizer deciphered it.
    config["DeviceKey"] = authtest::encipherUnderBuildPassPhrase(authtest::plainDeviceKey());
    config_.writeAuthConfig(toCompactJsonString(config));
    // The service verifies with the plain key.
    authtest::TokenServiceOptions o = options();
    o.deviceKey = authtest::plainDeviceKey();
    const auto service = startService(o);
    ASSERT_TRUE(service->ready());
    const auto authorizer = authorizerFor(service->port());
    const Outcome outcome = acquire(*authorizer, 20);
    ASSERT_TRUE(outcome.ok) << outcome.reason << "\n" << outcome.log;
    const std::vector<Json::Value> records = service->records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(Json::Value(Json::arrayValue), records[0]["problems"]) << records[0]["problems"];
    // The enciphered form counts as a secret as well.
    EXPECT_EQ(std::string::npos, outcome.log.find(config["DeviceKey"].asString())) << outcome.log;
    expectNoSecrets(outcome, *authorizer, records);
}

TEST_F(TokenExchange, ReplyWithoutExpiresInNeverExpires)
{
    // Both replies drop expiresIn. The lifetime becomes 0, both records keep zero expiry times and
    // the log says "expires in 0 seconds".
    const auto service = startService(options(script(R"([{"fields": {"expiresIn": null}}, {"fields": {"expiresIn": null}}])")));
    ASSERT_TRUE(service->ready());
    const auto authorizer = authorizerFor(service->port());
    const Outcome outcome = acquire(*authorizer, 20);
    ASSERT_TRUE(outcome.ok) << outcome.reason << "\n" << outcome.log;
    EXPECT_EQ(ACE_Time_Value::zero, authorizer->endpointRecord("data").expiryTime());
    EXPECT_EQ(ACE_Time_Value::zero, authorizer->idToken_.expiryTime());
    EXPECT_NE(std::string::npos, outcome.log.find(std::string("new data accessToken for ") + kDataHost +
                                                   " expires in 0 seconds"));
}

// Two acquisitions send four requests. The data record is replaced, not added, so the Authorizer
// holds two endpoint records: comms and data.
TEST_F(TokenExchange, SecondAcquisitionKeepsOneRecordWithTheNewerToken)
{
    const auto service = startService(options());
    ASSERT_TRUE(service->ready());
    const auto authorizer = authorizerFor(service->port());
    const Outcome first = acquire(*authorizer, 20);
    const Outcome second = acquire(*authorizer, 20);
    ASSERT_TRUE(first.ok) << first.reason;
    ASSERT_TRUE(second.ok) << second.reason;
    const std::vector<Json::Value> records = service->records();
    ASSERT_EQ(4u, records.size());
    EXPECT_EQ(records[3]["issued"].asString(), second.token);
    EXPECT_NE(first.token, second.token);
    // The Comms Endpoint's own record and the Data Endpoint's.
    EXPECT_EQ(2u, authorizer->endpointCount());
    EXPECT_EQ(second.token, authorizer->usableValue(authorizer->endpointRecord("data")).value_or(""));
}

// requestToken refuses an expired or empty bearer before any network traffic. A bearer record that
// never got a reply fails on its status 0 instead. In every case the service receives nothing.
TEST_F(TokenExchange, NoRequestWithoutAValidNonEmptyBearer)
{
    const auto service = startService(options());
    ASSERT_TRUE(service->ready());
    const auto authorizer = authorizerFor(service->port());
    const std::string url = base(service->port()) + "/authorization/v1/accessToken";
    mp_auth::AuthToken& record = authorizer->endpointRecord("comms");

    const struct {
        const char* name;
        std::string value;
        unsigned lifetime;
        const char* error;
    } cases[] = {
        {"expired", "id-token-text", 1, "no valid idToken to send to "},
        {"empty", "", 0, "no valid idToken to send to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        authorizer->setTokenValue(authorizer->idToken_, c.value, 200, c.lifetime, 0);
        if (c.lifetime != 0) {
            // This Authorizer reads the system clock, so real time must pass. 1.1 s is strictly
            // past the 1 s lifetime.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
        vlqtest::StderrCapture capture;
        EXPECT_FALSE(authorizer->requestToken(record, authorizer->idToken_, url, ACE_Time_Value(10), true));
        const std::string log = capture.text();
        EXPECT_EQ(std::vector<std::string>{c.error + url}, authtest::messages(log, "ERR", "Authorizer::")) << log;
    }
    // A bearer that never had a reply.
    mp_auth::AuthToken never("idToken");
    vlqtest::StderrCapture capture;
    EXPECT_FALSE(authorizer->requestToken(record, never, url, ACE_Time_Value(10), true));
    const std::string log = capture.text();
    EXPECT_EQ(std::vector<std::string>{"HTTP response from " + url + " is not 200: 0"},
              authtest::messages(log, "ERR", "Authorizer::"))
        << log;
    EXPECT_TRUE(service->records().empty());
}

TEST_F(TokenExchange, ProxiesWithTheDirectFallback)
{
    const auto service = startService(options());
    ASSERT_TRUE(service->ready());
    const std::string b = base(service->port());
    httptest::ProxyServer proxy;
    ASSERT_TRUE(proxy.ready()) << proxy.startError();
    const uint16_t deadPort = httptest::closedPort();

    {
        SCOPED_TRACE("a given list: through the proxy");
        const auto authorizer = authorizerFor(service->port());
        const Outcome outcome =
            acquire(*authorizer, 20, std::vector<Proxy>{Proxy("http", "127.0.0.1", proxy.port(), "", ""), Proxy()});
        ASSERT_TRUE(outcome.ok) << outcome.reason << "\n" << outcome.log;
        const std::vector<std::string> forced = authtest::messages(outcome.log, "INF", "Authorizer::");
        ASSERT_LE(2u, forced.size());
        EXPECT_EQ("connecting to " + b + " via proxy=127.0.0.1:" + std::to_string(proxy.port()) + "; direct",
                  forced[1]);
        const std::vector<Json::Value> tunnels = proxy.records();
        // One CONNECT tunnel to the service's port carries both token requests.
        ASSERT_EQ(1u, tunnels.size());
        EXPECT_EQ("CONNECT", tunnels[0]["method"].asString());
        EXPECT_EQ("127.0.0.1:" + std::to_string(service->port()), tunnels[0]["target"].asString());
    }
    {
        SCOPED_TRACE("the configured proxy is down: direct");
        ProxyManager::setProxyAddress("127.0.0.1");
        ProxyManager::setProxyPort(deadPort);
        // ProxyManager is process-wide. With a proxy on a closed port, each request falls back to
        // direct. The count of four adds this block's two requests to the two that went through
        // the proxy before.
        ProxyManager::initialize();
        const auto authorizer = authorizerFor(service->port());
        const Outcome outcome = acquire(*authorizer, 20);
        ASSERT_TRUE(outcome.ok) << outcome.reason << "\n" << outcome.log;
        const std::vector<std::string> forced = authtest::messages(outcome.log, "INF", "Authorizer::");
        ASSERT_LE(2u, forced.size());
        EXPECT_EQ("connecting to " + b + " via proxy=127.0.0.1:" + std::to_string(deadPort) + "; direct", forced[1]);
        EXPECT_EQ(4u, service->records().size());
    }
    {
        SCOPED_TRACE("no proxy configured: direct alone");
        // Clears the configured proxy for the remaining blocks; the connection line then names no
        // proxy.
        ProxyManager::reset();
        const auto authorizer = authorizerFor(service->port());
        const Outcome outcome = acquire(*authorizer, 20);
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        const std::vector<std::string> forced = authtest::messages(outcome.log, "INF", "Authorizer::");
        ASSERT_LE(2u, forced.size());
        EXPECT_EQ("connecting to " + b, forced[1]);
    }
    {
        SCOPED_TRACE("a proxy host with a control byte: escaped in the line");
        const auto authorizer = authorizerFor(service->port());
        // The host with an escape byte cannot be reached, so the direct fallback succeeds. The log
        // line shows the byte as \x1b.
        const Outcome outcome =
            acquire(*authorizer, 20, std::vector<Proxy>{Proxy("http", "pro\x1bxy", 9, "", ""), Proxy()});
        ASSERT_TRUE(outcome.ok) << outcome.reason << "\n" << outcome.log;
        const std::vector<std::string> forced = authtest::messages(outcome.log, "INF", "Authorizer::");
        ASSERT_LE(2u, forced.size());
        EXPECT_EQ("connecting to " + b + " via proxy=pro\\x1bxy:9; direct", forced[1]);
    }
}

TEST_F(TokenExchange, FallbackAfterAHangingProxySharesTheDeadline)
{
    // A proxy that takes connections and never answers.
    const int hanging = httptest::listenOnLoopback();
    ASSERT_GE(hanging, 0);
    const uint16_t hangingPort = httptest::localPort(hanging);
    // The service also holds back its answer for 30 s, so the direct fallback cannot finish within
    // the time limit either.
    const auto service = startService(options(script(R"([{"delay": 30}])")));
    ASSERT_TRUE(service->ready());
    const auto authorizer = authorizerFor(service->port());
    const Outcome outcome =
        acquire(*authorizer, 3, std::vector<Proxy>{Proxy("http", "127.0.0.1", hangingPort, "", ""), Proxy()});
    ::close(hanging);
    EXPECT_FALSE(outcome.ok);
    // Each attempt alone would have had 3 s: together they keep to 3 s.
    EXPECT_GE(outcome.seconds, 2.5);
    EXPECT_LT(outcome.seconds, 5.0) << outcome.log;
    EXPECT_EQ("the Comms Endpoint at " + base(service->port()) +
                  " did not issue an ID token (HTTP request did not complete)",
              outcome.reason);
}
