// The Authorizer without a token service: its base URL, records, reading of
// "auth.config", the signed security token and the reading of token replies.
#include "Authorizer.h"

#include <gtest/gtest.h>

#include <ace/OS_NS_sys_time.h>

#include <string>
#include <vector>

#include "FallbackSigningKey.h"
#include "JsonWebToken.h"
#include "LogCapture.h"
#include "RunCommand.h"
#include "TokenReply.h"
#include "AuthorizerTestSupport.h"

using authtest::ConfigDir;
using authtest::Probe;
using authtest::kGuid;
using authtest::kTenant;
using authtest::kVersion;
using mp_auth::TokenReply;
using vlqtest::StderrCapture;

namespace {

const unsigned char kBuildPassPhrase[] = {VLQ_PROTECTED_VALUE_PASSPHRASE_BYTES};

} // namespace

std::string authtest::encipherUnderBuildPassPhrase(const std::string& plaintext)
{
    Json::Value request(Json::objectValue);
    // The passphrase is built from the iterator range of the whole array rather than read as C
    // text, so every byte of the macro goes into the hex, zero bytes included.
    request["passphrase"] = authtest::hexOf(std::string(std::begin(kBuildPassPhrase), std::end(kBuildPassPhrase)));
    // The salt and IV are fixed hex texts, so the fixture gets the same request every run.
    request["salt"] = "0102030405060708";
    request["iv"] = "00112233445566778899aabbccddeeff";
    // The stored form carries one byte more than the value.
    request["plaintext"] = authtest::hexOf(plaintext + "\n");
    request["separator"] = "$";
    // The compact JSON request is handed to the fixture command as its input; the reply is JSON
    // whose "stored" member is the enciphered form.
    const authtest::CommandResult run =
        authtest::runCommand("python3 protected_value_fixture.py", toCompactJsonString(request));
    // This is EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. On failure an empty or partial result comes back, and callers catch it with
    // their own "$1$" prefix assertion.
    EXPECT_EQ(0, run.status);
    return authtest::parseJson(run.output)["stored"].asString();
}

namespace {

// Builds a single "comms" endpoint. The default host is under the reserved .invalid domain, which
// never resolves, so nothing here can reach a network service.
std::vector<QsrConfigOptions::Endpoint> commsOnly(const std::string& host = "comms.invalid", uint16_t port = 443)
{
    return {authtest::endpoint("comms", host, port)};
}

// Writes DeviceKey as a Json::Value so callers can pass text, an enciphered "$1$" form or any
// other JSON type. TenantId is always kTenant.
std::string configWithKey(const Json::Value& key)
{
    Json::Value config(Json::objectValue);
    config["TenantId"] = kTenant;
    config["DeviceKey"] = key;
    return toCompactJsonString(config);
}

} // namespace

TEST(AuthorizerBaseUrl, HostAndPort)
{
    const struct {
        const char* host;
        uint16_t port;
        const char* base;
    } cases[] = {
        {"comms.example", 443, "https://comms.example"},
        {"comms.example", 0, "https://comms.example"},
        {"comms.example", 8443, "https://comms.example:8443"},
        {"comms.example/", 8443, "https://comms.example:8443"},
        {"comms.example//", 443, "https://comms.example"},
        {"::1", 8443, "https://[::1]:8443"},
        {"", 443, ""},
    };
    // One config directory serves every case; each case builds a fresh Probe from it, so no base
    // URL carries over between cases.
    ConfigDir config;
    for (const auto& c : cases) {
        const Probe authorizer(config.path(), "", 0, commsOnly(c.host, c.port), kVersion);
        // Streaming host and port into the failure message shows which table row failed.
        EXPECT_EQ(c.base, authorizer.commsBaseUrl()) << c.host << " port " << c.port;
    }
}

// Endpoints with an empty host are skipped at construction, which is why three endpoints give a
// count of 2. The skipped name can still be added later with a host.
TEST(AuthorizerRecords, ConstructionAddsEndpointsWithHostsAndLeavesRecordsEmpty)
{
    ConfigDir config;
    std::string log;
    {
        // The inner braces destroy the Probe before capture.text() is read, so lines logged while
        // the Authorizer shuts down are part of the captured log.
        StderrCapture capture;
        {
            Probe authorizer(config.path(), "/var/lib/tokens", 0,
                             {authtest::endpoint("comms", "comms.invalid"), authtest::endpoint("data", "data.invalid"),
                              authtest::endpoint("content", "")},
                             kVersion);
            EXPECT_EQ(2u, authorizer.endpointCount());
            EXPECT_EQ("Authorizer", authorizer.taskName());
            // A name that is already present is refused, and its record keeps the original host,
            // as the next line checks.
            EXPECT_FALSE(authorizer.addEndpoint("elsewhere.invalid", "data"));
            EXPECT_EQ("data.invalid", authorizer.endpointRecord("data").host());
            // Not an appliance here: no token files.
            EXPECT_EQ("", authorizer.endpointRecord("data").tokenFilePath());
            EXPECT_TRUE(authorizer.addEndpoint("content.invalid", "content"));
            EXPECT_EQ(3u, authorizer.endpointCount());

            // The token is preset so the test can see that getToken, with no token held and
            // returning 0, leaves the caller's string alone.
            std::string token = "unchanged";
            EXPECT_EQ(0, authorizer.getToken(authorizer.endpointRecord("data"), token));
            EXPECT_EQ("unchanged", token);
            // A freshly built idToken_ record is not usable, so nothing counts as valid before a
            // first request.
            EXPECT_FALSE(authorizer.usableValue(authorizer.idToken_));
            EXPECT_EQ("idToken", authorizer.idToken_.name());
            EXPECT_EQ("securityToken", authorizer.securityToken_.name());
        }
        log = capture.text();
    }
    // The Authorizer stops its task, and the task once more.
    const std::vector<std::string> stops = authtest::messages(log, "INF", "Task::stop");
    EXPECT_EQ(std::vector<std::string>(2, "Deactivating task 'Authorizer'"), stops) << log;
}

TEST(AuthorizerAuthConfig, MissingOrBrokenFilesAndMembers)
{
    // The fallback is needed twice: as the expected key when DeviceKey is missing, and as text
    // that must never show up in the read log.
    const std::string fallback = mp_auth::fallbackSigningKey();
    // Members that would be read, behind 70 KiB: the size alone refuses it.
    const std::string readable = "{\"TenantId\": \"t1\", \"DeviceKey\": \"a2V5\"}";
    // The padding makes the file exactly 70 * 1024 = 71680 bytes, above the 65536-byte limit,
    // while the JSON inside stays valid.
    const std::string tooLarge = readable + std::string(70 * 1024 - readable.size(), ' ');
    // The rows show the reading rules. An empty DeviceKey text counts as present, with no error
    // and an empty key. An empty object counts as missing and yields the fallback. A top-level
    // array or a non-text key logs "exception parsing json" and gives empty values, but a tenant
    // read before a bad key is still returned.
    const struct {
        const char* name;
        std::optional<std::string> file; // nullopt: no auth.config
        const char* constructionError;   // ERR line of Authorizer::loadAuthFile, "" for none
        std::vector<std::string> readErrors;
        std::string tenant;
        std::string deviceKey;
        bool directory = false; // a directory at the path instead of the file
    } cases[] = {
        {"no file", std::nullopt, "Error: no valid auth.config found",
         {"TenantId is missing; expecting request for idToken to fail",
          "DeviceKey is missing; signing with dummy key and expecting request for idToken to fail"},
         "", fallback},
        {"empty file", std::string(), "Error: no valid auth.config found",
         {"TenantId is missing; expecting request for idToken to fail",
          "DeviceKey is missing; signing with dummy key and expecting request for idToken to fail"},
         "", fallback},
        {"not JSON", std::string("{\"TenantId\": "), "Error parsing json from auth.config",
         {"TenantId is missing; expecting request for idToken to fail",
          "DeviceKey is missing; signing with dummy key and expecting request for idToken to fail"},
         "", fallback},
        {"comments and other members", std::string("// written by the installer\n{\"TenantId\": \"t1\", "
                                                   "\"DeviceKey\": \"a2V5\", \"Other\": 1}"),
         "", {}, "t1", "a2V5"},
        {"tenant missing", std::string("{\"DeviceKey\": \"a2V5\"}"), "",
         {"TenantId is missing; expecting request for idToken to fail"}, "", "a2V5"},
        {"empty object as key", std::string("{\"TenantId\": \"t1\", \"DeviceKey\": {}}"), "",
         {"DeviceKey is missing; signing with dummy key and expecting request for idToken to fail"}, "t1", fallback},
        {"empty key text", std::string("{\"TenantId\": \"t1\", \"DeviceKey\": \"\"}"), "", {}, "t1", ""},
        {"not an object", std::string("[1, 2]"), "", {"exception parsing json: "}, "", ""},
        {"key not text", std::string("{\"TenantId\": \"t1\", \"DeviceKey\": [1]}"), "",
         {"exception parsing json: "}, "t1", ""},
        {"70 KiB file", tooLarge, "Error: auth.config is larger than 65536 bytes",
         {"TenantId is missing; expecting request for idToken to fail",
          "DeviceKey is missing; signing with dummy key and expecting request for idToken to fail"},
         "", fallback},
        {"directory at the path", std::nullopt, "Error: auth.config is not a regular file",
         {"TenantId is missing; expecting request for idToken to fail",
          "DeviceKey is missing; signing with dummy key and expecting request for idToken to fail"},
         "", fallback, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir config;
        // ConfigDir writes a default auth.config, as the signing tests rely on. It is removed
        // first so the "no file" and "directory" rows really have none; std::filesystem::remove
        // does not fail on a missing path.
        std::filesystem::remove(config.authConfig());
        if (c.file) {
            config.writeAuthConfig(*c.file);
        }
        if (c.directory) {
            // For the directory row no file was written, so the directory can be created at the
            // very path the Authorizer reads.
            ASSERT_TRUE(std::filesystem::create_directory(config.authConfig()));
        }
        // loadAuthFile runs inside the constructor, so construction gets its own capture, kept
        // apart from the errors of the later getAuthConfigValues call.
        StderrCapture capture;
        Probe authorizer(config.path(), "", 0, commsOnly(), kVersion);
        const std::string constructionLog = capture.text();
        const std::vector<std::string> loadErrors =
            authtest::messages(constructionLog, "ERR", "Authorizer::loadAuthFile");
        // An empty constructionError means the row expects no ERR line at all from loadAuthFile.
        if (*c.constructionError == '\0') {
            EXPECT_TRUE(loadErrors.empty()) << constructionLog;
        } else {
            EXPECT_EQ(std::vector<std::string>{c.constructionError}, loadErrors) << constructionLog;
        }

        StderrCapture readCapture;
        std::string tenant;
        std::string deviceKey;
        authorizer.getAuthConfigValues(tenant, deviceKey);
        const std::string readLog = readCapture.text();
        const std::vector<std::string> readErrors =
            authtest::messages(readLog, "ERR", "Authorizer::getAuthConfigValues");
        ASSERT_EQ(c.readErrors.size(), readErrors.size()) << readLog;
        for (size_t i = 0; i < readErrors.size(); ++i) {
            // rfind(prefix, 0) == 0 is a starts-with test, so rows can match messages that end in
            // parser-specific detail, such as the text after "exception parsing json: ".
            EXPECT_EQ(0u, readErrors[i].rfind(c.readErrors[i], 0)) << readErrors[i];
        }
        EXPECT_EQ(c.tenant, tenant);
        EXPECT_EQ(c.deviceKey, deviceKey);
        // Even when the fallback key is used, its text must not reach the log.
        EXPECT_EQ(std::string::npos, readLog.find(fallback)) << readLog;
    }
}

TEST(AuthorizerSecurityToken, SignedClaimsOfTheDevice)
{
    ConfigDir config;
    Probe authorizer(config.path(), "", 0, commsOnly("comms.invalid", 8443), kVersion);
    StderrCapture capture;
    // Reading the clock before and after generation bounds the iat claim from both sides without
    // depending on exact timing.
    const int64_t before = ACE_OS::gettimeofday().sec();
    ASSERT_TRUE(authorizer.generateSecurityToken(authorizer.securityToken_, 600));
    const int64_t after = ACE_OS::gettimeofday().sec();
    const std::string log = capture.text();

    const std::string token = authorizer.securityToken_.getValue();
    const authtest::TokenParts parts = authtest::splitToken(token);
    // The header must be this exact compact text, member order included, not merely equivalent
    // JSON.
    EXPECT_EQ("{\"alg\":\"HS512\",\"typ\":\"JWT\"}", parts.header);
    const Json::Value claims = authtest::parseJson(parts.payload);
    const int64_t iat = claims["iat"].asInt64();
    EXPECT_LE(before, iat);
    EXPECT_GE(after, iat);
    // Members in key order, exactly these.
    const std::string expected = "{\"aud\":\"https://comms.invalid:8443/authentication\",\"client_guid\":\"" +
                                 std::string(kGuid) + "\",\"exp\":" + std::to_string(iat + 36000) +
                                 ",\"iat\":" + std::to_string(iat) + ",\"iss\":\"" + kTenant + "\",\"sub\":\"" +
                                 kTenant + "\"}";
    // Worked numbers: exp is iat + 36000 whatever lifetime is passed, while the 600 only sets the
    // record's expiry below. The aud claim is the base URL, with port 8443 kept, followed by
    // "/authentication".
    EXPECT_EQ(expected, parts.payload);
    // Signed with the decoded device key: the same as an independent HS512.
    const authtest::CommandResult reference = authtest::runCommand(
        "python3 jwt_hs512_fixture.py",
        "{\"secret\":\"" + authtest::plainDeviceKey() + "\",\"payload\":\"" + authtest::hexOf(parts.payload) + "\"}");
    EXPECT_EQ(reference.output, token);

    // The record lives 600 seconds.
    EXPECT_TRUE(authorizer.usableValue(authorizer.securityToken_));
    // Local generation still records status 200, the same as a successful fetch.
    EXPECT_EQ(200, authorizer.securityToken_.lastStatus());
    EXPECT_LE(before + 600, authorizer.securityToken_.expiryTime().sec());
    EXPECT_GE(after + 600, authorizer.securityToken_.expiryTime().sec());
    EXPECT_EQ(std::vector<std::string>{"new securityToken expires in 600 seconds"},
              authtest::messages(log, "INF", "Authorizer::"));
    // Neither the produced token nor the plain device key may appear in the log.
    EXPECT_EQ(std::string::npos, log.find(token)) << log;
    EXPECT_EQ(std::string::npos, log.find(authtest::plainDeviceKey())) << log;
}

TEST(AuthorizerSecurityToken, EncipheredDeviceKeySignsLikeItsPlainForm)
{
    const std::string stored = authtest::encipherUnderBuildPassPhrase(authtest::plainDeviceKey());
    // Checking the "$1$" prefix stops the test early if the fixture failed and returned an empty
    // or wrong value.
    ASSERT_EQ(0u, stored.rfind("$1$", 0)) << stored;
    ConfigDir config;
    config.writeAuthConfig(configWithKey(stored));
    Probe authorizer(config.path(), "", 0, commsOnly(), kVersion);
    StderrCapture capture;
    ASSERT_TRUE(authorizer.generateSecurityToken(authorizer.securityToken_, 600));
    const std::string log = capture.text();

    const std::string token = authorizer.securityToken_.getValue();
    const authtest::TokenParts parts = authtest::splitToken(token);
    // The token must equal one signed directly with the plain key, so the enciphered form
    // deciphers to the same key before signing.
    EXPECT_EQ(JsonWebToken(authtest::plainDeviceKey()).encode(parts.payload, true), token);
    // Neither the stored enciphered text nor its plain form may be logged.
    EXPECT_EQ(std::string::npos, log.find(stored)) << log;
    EXPECT_EQ(std::string::npos, log.find(authtest::plainDeviceKey())) << log;
}

TEST(AuthorizerSecurityToken, MissingDeviceKeySignsWithTheFallbackUnlogged)
{
    ConfigDir config;
    // Only TenantId is written, so DeviceKey is missing and the fallback applies.
    config.writeAuthConfig("{\"TenantId\": \"tenant-0815\"}");
    Probe authorizer(config.path(), "", 0, commsOnly(), kVersion);
    StderrCapture capture;
    ASSERT_TRUE(authorizer.generateSecurityToken(authorizer.securityToken_, 600));
    const std::string log = capture.text();

    const std::string fallback = mp_auth::fallbackSigningKey();
    const std::string token = authorizer.securityToken_.getValue();
    EXPECT_EQ(JsonWebToken(fallback).encode(authtest::splitToken(token).payload, true), token);
    EXPECT_NE(std::string::npos, log.find("DeviceKey is missing; signing with dummy key")) << log;
    EXPECT_EQ(std::string::npos, log.find(fallback)) << log;
    // The fallback is checked in its Base64 text and in its decoded bytes, so neither form may
    // leak into the log.
    EXPECT_EQ(std::string::npos, log.find(Base64::decodeToString(fallback))) << log;
}

// Each row must make generation return false with exactly one "Unable to parse DeviceKey" error
// and leave the record as built: an empty key, text that decodes to nothing, and a "$1$" form that
// fails to decipher.
TEST(AuthorizerSecurityToken, UnusableDeviceKeysSignNothing)
{
    const struct {
        const char* name;
        std::string key;
    } cases[] = {
        {"empty", ""},
        {"decodes to nothing", "!!!!!!!!"},
        {"enciphered form that does not decipher", "$1$AQIDBAUGBwg=$c2hvcnQgYW5kIGJyb2tlbiBkYXRhIQ=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir config;
        config.writeAuthConfig(configWithKey(c.key));
        Probe authorizer(config.path(), "", 0, commsOnly(), kVersion);
        StderrCapture capture;
        EXPECT_FALSE(authorizer.generateSecurityToken(authorizer.securityToken_, 600));
        const std::string log = capture.text();
        const std::vector<std::string> errors = authtest::messages(log, "ERR", "Authorizer::generateSecurityToken");
        ASSERT_EQ(1u, errors.size()) << log;
        EXPECT_EQ(0u, errors[0].rfind("Unable to parse DeviceKey", 0)) << errors[0];
        // For the empty key the check is skipped, because find("") returns 0 on any string and the
        // test would always fail.
        if (!c.key.empty()) {
            EXPECT_EQ(std::string::npos, log.find(c.key)) << log;
        }
        // The record is not touched.
        EXPECT_EQ("", authorizer.securityToken_.getValue());
        EXPECT_EQ(0, authorizer.securityToken_.lastStatus());
    }
}

TEST(AuthorizerTimeLeft, DeadlineAheadOrPassed)
{
    ConfigDir config;
    const Probe authorizer(config.path(), "", 0, commsOnly(), kVersion);
    // One clock reading serves both checks, so the two deadlines are exact offsets from the same
    // instant.
    const ACE_Time_Value now = ACE_OS::gettimeofday();
    std::string reason;
    const std::optional<ACE_Time_Value> left =
        authorizer.timeoutReason(now + ACE_Time_Value(30), ACE_Time_Value(30), reason, "doing it");
    ASSERT_TRUE(left);
    // With the deadline 30 s ahead, the time left falls in (29, 30], since some microseconds pass
    // between reading the clock and the call.
    EXPECT_LT(ACE_Time_Value(29), *left);
    EXPECT_GE(ACE_Time_Value(30), *left);
    EXPECT_EQ("", reason);

    // A deadline one microsecond in the past gives no value and fills in the reason.
    // ACE_Time_Value(45, 900000) is 45.9 s yet shows as "45s", so only whole seconds are printed
    // and the fraction is dropped, not rounded.
    EXPECT_FALSE(authorizer.timeoutReason(now - ACE_Time_Value(0, 1), ACE_Time_Value(45, 900000), reason, "doing it"));
    EXPECT_EQ("timed out after 45s before doing it", reason);
}

// Rows fix the 200-reply rules. Worked numbers: expiresIn that is absent, null or 0 gives lifetime
// 0 without a fault; 120.0 is taken as 120; 2147483647 is accepted but 2147483648 is not.
// Negative, fractional, text or array lifetimes give BadLifetime. CR/LF, a space or non-ASCII in
// the token gives BadToken. A token that is empty, not text or absent, or a top-level array, gives
// NoToken. Any fault leaves value empty and lifetime 0, and a leading comment is accepted.
TEST(TokenReplyReading, WhatA200ReplyGives)
{
    const struct {
        const char* body;
        TokenReply::Fault fault;
        const char* value;
        uint32_t lifetime;
    } cases[] = {
        {"{\"idToken\":\"abc\",\"expiresIn\":3600}", TokenReply::Fault::None, "abc", 3600},
        {"{\"idToken\":\"abc\"}", TokenReply::Fault::None, "abc", 0},
        {"{\"idToken\":\"abc\",\"expiresIn\":null}", TokenReply::Fault::None, "abc", 0},
        {"{\"idToken\":\"abc\",\"expiresIn\":0}", TokenReply::Fault::None, "abc", 0},
        {"{\"idToken\":\"abc\",\"expiresIn\":120.0}", TokenReply::Fault::None, "abc", 120},
        {"/* comment */ {\"idToken\":\"abc\",\"expiresIn\":2147483647}", TokenReply::Fault::None, "abc", 2147483647},
        {"{\"idToken\":\"abc\",\"expiresIn\":2147483648}", TokenReply::Fault::BadLifetime, "", 0},
        {"{\"idToken\":\"abc\",\"expiresIn\":-1}", TokenReply::Fault::BadLifetime, "", 0},
        {"{\"idToken\":\"abc\",\"expiresIn\":1.5}", TokenReply::Fault::BadLifetime, "", 0},
        {"{\"idToken\":\"abc\",\"expiresIn\":\"3600\"}", TokenReply::Fault::BadLifetime, "", 0},
        {"{\"idToken\":\"abc\",\"expiresIn\":[3600]}", TokenReply::Fault::BadLifetime, "", 0},
        {"{\"idToken\":\"\",\"expiresIn\":3600}", TokenReply::Fault::NoToken, "", 0},
        {"{\"idToken\":\"a\\r\\nb\",\"expiresIn\":3600}", TokenReply::Fault::BadToken, "", 0},
        {"{\"idToken\":\"a b\",\"expiresIn\":3600}", TokenReply::Fault::BadToken, "", 0},
        {"{\"idToken\":\"\\u00e9\",\"expiresIn\":3600}", TokenReply::Fault::BadToken, "", 0},
        {"{\"idToken\":42,\"expiresIn\":3600}", TokenReply::Fault::NoToken, "", 0},
        {"{\"idToken\":{\"a\":1}}", TokenReply::Fault::NoToken, "", 0},
        {"{\"accessToken\":\"abc\",\"expiresIn\":3600}", TokenReply::Fault::NoToken, "", 0},
        {"[\"abc\"]", TokenReply::Fault::NoToken, "", 0},
        {"", TokenReply::Fault::NotJson, "", 0},
        {"<html>abc</html>", TokenReply::Fault::NotJson, "", 0},
        {"{\"idToken\":\"abc\"", TokenReply::Fault::NotJson, "", 0},
    };
    for (const auto& c : cases) {
        const TokenReply reply = mp_auth::readTokenReply(c.body, "idToken");
        // The enum values are cast to int so gtest can print them when a row fails.
        EXPECT_EQ(static_cast<int>(c.fault), static_cast<int>(reply.fault)) << c.body;
        EXPECT_EQ(c.value, reply.value) << c.body;
        EXPECT_EQ(c.lifetime, reply.lifetimeSeconds) << c.body;
    }
}

TEST(TokenReplyReading, LogExcerptIsOneBoundedLine)
{
    EXPECT_EQ("plain text", mp_auth::logExcerpt("plain text"));
    // Trace: "\n" becomes "\x0a", "\r" becomes "\x0d", ESC becomes "\x1b" while the printable
    // "[31m" stays, the backslash becomes "\x5c", and each UTF-8 byte at or above 0x80 becomes its
    // own lowercase "\xNN". The result is one line with no raw control bytes.
    EXPECT_EQ("a\\x0ab\\x0d\\x1b[31m\\x5c\\xc3\\xa4", mp_auth::logExcerpt("a\nb\r\x1b[31m\\\xc3\xa4"));
    const std::string excerpt = mp_auth::logExcerpt(std::string(2 * mp_auth::kExcerptLength, 'x'));
    // Text longer than kExcerptLength is cut to exactly that many characters, followed by "...".
    EXPECT_EQ(std::string(mp_auth::kExcerptLength, 'x') + "...", excerpt);

    const Json::Value reply = authtest::parseJson("{\"idToken\":\"secret\",\"accessToken\":\"s2\",\"error\":\"e\"}");
    // Even with an empty secrets list, withoutSecrets removes the idToken and accessToken members
    // by name.
    EXPECT_EQ("{\"error\":\"e\"}", toCompactJsonString(mp_auth::withoutSecrets(reply, {})));
}

// No token of a reply reaches a log line: token members go at every depth,
// a text that holds a token sent or held shows it hidden, and a reply that
// is not a JSON object is shown by its length alone.
TEST(TokenReplyReading, LogLinesCarryNoToken)
{
    // The bearers and tokens of a run; the shorter one also stands inside the longer.
    const std::vector<std::string> secrets = {"", "id-1", "eyJhbGciOi.eyJhdWQiOi.c2lnbmF0dXJl", "id-1-5f2a"};
    // Rows fix the rules. Member names equal to token, idtoken, accesstoken, refreshtoken or jwt
    // are dropped in any case, with "-" and "_" ignored. Names that only contain such a word are
    // kept, and the output lists members in sorted order. Secret texts inside values and names
    // become "(hidden)", the longer "id-1-5f2a" whole before "id-1". The empty secret hides
    // nothing. A reply that is not an object shows only its length: the quoted bare text is 36
    // bytes, the list 16.
    const struct {
        const char* name;
        const char* body;
        const char* shown;
    } cases[] = {
        {"token members", "{\"idToken\":\"s1\",\"accessToken\":\"s2\",\"token\":\"s3\",\"error\":\"e\"}",
         "{\"error\":\"e\"}"},
        {"nested", "{\"data\":{\"idToken\":\"s1\",\"inner\":{\"token\":\"s3\",\"n\":1}}}",
         "{\"data\":{\"inner\":{\"n\":1}}}"},
        {"inside lists", "{\"list\":[{\"accessToken\":\"s2\"},\"x\",[{\"token\":\"s3\",\"k\":true}]]}",
         "{\"list\":[{},\"x\",[{\"k\":true}]]}"},
        {"any spelling of a token name",
         "{\"IdToken\":\"s\",\"id_token\":\"s\",\"access_token\":\"s\",\"AccessToken\":\"s\",\"refreshToken\":\"s\","
         "\"Token\":\"s\",\"jwt\":\"s\",\"J-W_T\":\"s\",\"ID-TOKEN\":\"s\",\"error\":\"e\"}",
         "{\"error\":\"e\"}"},
        {"names that only hold token", "{\"tokens\":\"kept\",\"tokenType\":\"kept\",\"jwts\":\"kept\"}",
         "{\"jwts\":\"kept\",\"tokenType\":\"kept\",\"tokens\":\"kept\"}"},
        {"echoed signed token", "{\"message\":\"invalid token eyJhbGciOi.eyJhdWQiOi.c2lnbmF0dXJl\"}",
         "{\"message\":\"invalid token (hidden)\"}"},
        {"echoed ID token, nested, the longer one whole",
         "{\"error\":{\"detail\":[\"was id-1-5f2a, not id-1\"]}}", "{\"error\":{\"detail\":[\"was (hidden), not (hidden)\"]}}"},
        {"token as a member name", "{\"id-1-5f2a\":1}", "{\"(hidden)\":1}"},
        {"bare text", "\"eyJhbGciOi.eyJhdWQiOi.c2lnbmF0dXJl\"", "36 bytes"},
        {"bare list", "[{\"token\":\"s3\"}]", "16 bytes"},
    };
    // answerExcerpt takes both the raw body and its parse; the raw body supplies the byte count
    // when the parse is not an object.
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, mp_auth::answerExcerpt(c.body, authtest::parseJson(c.body), secrets)) << c.name;

    EXPECT_EQ("0 bytes", mp_auth::notJsonDescription(""));
    // Only the length is reported, 6 + 10 + 7 = 23 here, so a token fragment inside non-JSON text
    // is never shown.
    EXPECT_EQ("23 bytes", mp_auth::notJsonDescription("<html>eyJhbGciOi</html>"));
}
