#include "JsonWebToken.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Base64.h"
#include "CompactJson.h"
#include "LogCapture.h"
#include "RunCommand.h"
#include "ScratchDir.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned long kAllLevels = 2 | 4 | 8 | 16 | 32 | 128 | 256 | 512 | 1024;
// A secret of 64 bytes, as a device key is.
const std::string kSecret =
    "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJCrze8SNFZ4kKvN7w==";

std::string base64UrlDecode(std::string text)
{
    for (char& c : text) {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    return Base64::decodeToString(text);
}

std::vector<std::string> partsOf(const std::string& token)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1) {
        parts.push_back(token.substr(start, dot - start));
    }
    parts.push_back(token.substr(start));
    return parts;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The HS512 token python3's hmac makes for the same secret and payload.
std::string pythonToken(const std::string& secret, const std::string& payload)
{
    Json::Value request(Json::objectValue);
    request["secret"] = secret;
    request["payload"] = authtest::hexOf(payload);
    const authtest::CommandResult run = authtest::runCommand("python3 jwt_hs512_fixture.py", toCompactJsonString(request));
    EXPECT_EQ(0, run.status);
    return run.output;
}

// Keys made with the openssl command: RSA (plain and encrypted under a pass
// phrase) and X25519, which can be loaded but cannot sign.
class JsonWebTokenKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<ScratchDir>();
        const std::string commands = "cd '" + dir_->path().string() +
                                     "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem"
                                     " && openssl pkey -in rsa.pem -pubout -out rsa.pub"
                                     " && openssl pkey -in rsa.pem -aes256 -passout pass:" + kPassPhrase +
                                     " -out rsa-enc.pem"
                                     " && openssl genpkey -algorithm X25519 -out x25519.pem";
        ASSERT_EQ(0, authtest::runCommand("(" + commands + ") 2>/dev/null").status);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::string key(const char* name) { return readAll(dir_->path() / name); }

    // openssl's verdict on the signature of the token's first two parts.
    static bool opensslVerifies(const std::string& token)
    {
        const std::vector<std::string> parts = partsOf(token);
        EXPECT_EQ(3u, parts.size());
        const fs::path input = dir_->write("input", parts[0] + "." + parts[1]);
        const fs::path signature = dir_->write("signature", base64UrlDecode(parts[2]));
        const std::string command = "openssl dgst -sha256 -verify '" + (dir_->path() / "rsa.pub").string() +
                                    "' -signature '" + signature.string() + "' '" + input.string() + "'";
        return authtest::runCommand(command).status == 0;
    }

    static constexpr const char* kPassPhrase = "test-pass-phrase";
    static std::unique_ptr<ScratchDir> dir_;
};

std::unique_ptr<ScratchDir> JsonWebTokenKeys::dir_;

} // namespace

TEST(Base64Url, NoPaddingAndUrlAlphabet)
{
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"a", "YQ"},
        {"ab", "YWI"},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA"},
        {"\xfb\xff", "-_8"},
        {"\xfb\xef\xbe", "----"},
        {"\xff\xff\xff", "____"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, base64UrlEncode(c.bytes.data(), c.bytes.size()));
    }
}

TEST(CompactJson, OneLineInKeyOrder)
{
    Json::Value value(Json::objectValue);
    value["sub"] = "tenant";
    value["aud"] = "https://comms.example.net/authentication";
    value["iat"] = Json::Int64(1700000000);
    value["list"].append("x");
    value["list"].append(2);
    value["nested"] = Json::Value(Json::objectValue);
    EXPECT_EQ("{\"aud\":\"https://comms.example.net/authentication\",\"iat\":1700000000,\"list\":[\"x\",2],"
              "\"nested\":{},\"sub\":\"tenant\"}",
              toCompactJsonString(value));
    EXPECT_EQ("{}", toCompactJsonString(Json::Value(Json::objectValue)));
}

// Identical to python3's hmac for the same secret and payload, whatever the
// key-id argument says, with a 64-byte signature.
TEST(JsonWebToken, Hs512MatchesPython)
{
    const std::string payloads[] = {
        "{}",
        "{\"aud\":\"https://comms.example.net/authentication\",\"client_guid\":\"g\",\"exp\":1700036000}",
        "a.b.c",
        std::string("caf\xc3\xa9 \xff\x00 end", 12),
    };
    const std::string secrets[] = {kSecret, "a2V5"};
    for (const std::string& secret : secrets) {
        const JsonWebToken jwt(secret);
        EXPECT_EQ("HS512", jwt.algorithm());
        EXPECT_EQ("", jwt.fingerprint());
        for (const std::string& payload : payloads) {
            SCOPED_TRACE(payload);
            const std::string token = jwt.encode(payload, true);
            EXPECT_EQ(pythonToken(secret, payload), token);
            EXPECT_EQ(token, jwt.encode(payload, false));
            const std::vector<std::string> parts = partsOf(token);
            ASSERT_EQ(3u, parts.size());
            EXPECT_EQ("{\"alg\":\"HS512\",\"typ\":\"JWT\"}", base64UrlDecode(parts[0]));
            EXPECT_EQ(payload, base64UrlDecode(parts[1]));
            EXPECT_EQ(64u, base64UrlDecode(parts[2]).size());
            EXPECT_EQ("Authorization: Bearer " + token, jwt.authorizationHeader(payload, true));
        }
    }
}

// Without key material nothing is signed: no token, no header, no signature,
// and the log says why (never with the secret).
TEST_F(JsonWebTokenKeys, RefusesToSignWithoutKeyMaterial)
{
    vlqtest::LogStateGuard guard;
    vlqtest::LogStateGuard::setMasks(kAllLevels);
    const struct {
        const char* what;
        std::unique_ptr<JsonWebToken> jwt;
        const char* logged;
    } cases[] = {
        {"empty secret", std::make_unique<JsonWebToken>(""), "No key material to sign with"},
        {"secret outside the alphabet", std::make_unique<JsonWebToken>("!!!!"), "No key material to sign with"},
        {"padding only", std::make_unique<JsonWebToken>("===="), "No key material to sign with"},
        {"single character", std::make_unique<JsonWebToken>("Q"), "No key material to sign with"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vlqtest::StderrCapture capture;
        EXPECT_EQ("", c.jwt->encode("{}", true));
        EXPECT_EQ("", c.jwt->authorizationHeader("{}", true));
        EXPECT_TRUE(c.jwt->sign("input").empty());
        const std::string log = capture.text();
        EXPECT_NE(std::string::npos, log.find(std::string("JsonWebToken::sign) ") + c.logged)) << log;
    }

    const struct {
        const char* what;
        std::string pem;
        std::string passPhrase;
    } pems[] = {
        {"empty text", "", ""},
        {"not a key", "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n", ""},
        {"public key", key("rsa.pub"), ""},
        {"wrong pass phrase", key("rsa-enc.pem"), "wrong"},
        {"no pass phrase", key("rsa-enc.pem"), ""},
    };
    for (const auto& c : pems) {
        SCOPED_TRACE(c.what);
        vlqtest::StderrCapture capture;
        std::istringstream in(c.pem);
        const JsonWebToken jwt(in, c.passPhrase);
        EXPECT_EQ("HS512", jwt.algorithm());
        EXPECT_EQ("", jwt.encode("{}", true));
        EXPECT_EQ("", jwt.fingerprint());
        const std::string log = capture.text();
        EXPECT_NE(std::string::npos,
                  log.find("JsonWebToken::JsonWebToken) Failed to load secret key: errcode=0x"))
            << log;
        EXPECT_NE(std::string::npos, log.find("JsonWebToken::sign) No key material to sign with")) << log;
    }
}

// RS256 tokens verify with the openssl command, and "kid" is the SHA-256 of
// the public key's DER form as openssl computes it.
TEST_F(JsonWebTokenKeys, Rs256VerifiesWithOpenssl)
{
    const authtest::CommandResult der = authtest::runCommand(
        "openssl pkey -in '" + (dir_->path() / "rsa.pem").string() + "' -pubout -outform DER | openssl dgst -sha256 -r");
    ASSERT_EQ(0, der.status);
    std::string expectedKid;
    for (size_t i = 0; i < 64; i += 2) {
        expectedKid += (i > 0 ? ":" : "") + der.output.substr(i, 2);
    }

    const struct {
        const char* what;
        std::string pem;
        std::string passPhrase;
    } cases[] = {
        {"plain key after whitespace", " \n\t\n" + key("rsa.pem"), ""},
        {"encrypted key", key("rsa-enc.pem"), kPassPhrase},
    };
    const std::string payload = std::string("{\"sub\":\"a.b\",\"x\":\"\xc3\xa9\"}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.pem);
        const JsonWebToken jwt(in, c.passPhrase);
        EXPECT_EQ("RS256", jwt.algorithm());
        EXPECT_EQ(expectedKid, jwt.fingerprint());

        const std::string withKid = jwt.encode(payload, true);
        EXPECT_EQ("{\"alg\":\"RS256\",\"kid\":\"" + expectedKid + "\",\"typ\":\"JWT\"}",
                  base64UrlDecode(partsOf(withKid)[0]));
        EXPECT_EQ(payload, base64UrlDecode(partsOf(withKid)[1]));
        EXPECT_TRUE(opensslVerifies(withKid));

        const std::string withoutKid = jwt.encode(payload, false);
        EXPECT_EQ("{\"alg\":\"RS256\",\"typ\":\"JWT\"}", base64UrlDecode(partsOf(withoutKid)[0]));
        EXPECT_TRUE(opensslVerifies(withoutKid));
        EXPECT_EQ("Authorization: Bearer " + withoutKid, jwt.authorizationHeader(payload, false));
    }
}

// A key that loads but cannot sign gives no token and logs the OpenSSL error.
TEST_F(JsonWebTokenKeys, KeyThatCannotSign)
{
    vlqtest::LogStateGuard guard;
    vlqtest::LogStateGuard::setMasks(kAllLevels);
    std::istringstream in(key("x25519.pem"));
    const JsonWebToken jwt(in, "");
    EXPECT_EQ("RS256", jwt.algorithm());
    EXPECT_EQ(95u, jwt.fingerprint().size());
    vlqtest::StderrCapture capture;
    EXPECT_EQ("", jwt.encode("{}", true));
    const std::string log = capture.text();
    EXPECT_NE(std::string::npos, log.find("JsonWebToken::sign) Failed to initialize signing context: errcode=0x"))
        << log;
}

TEST(JsonWebToken, PassPhraseCallbackCopiesWithoutTerminator)
{
    const struct {
        const char* phrase;
        int size;
        int copied;
    } cases[] = {{"abcdefgh", 4, 4}, {"ab", 8, 2}, {"", 8, 0}};
    for (const auto& c : cases) {
        char buffer[9];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(c.copied, JsonWebToken::passPhraseCallback(buffer, c.size, 0, const_cast<char*>(c.phrase)));
        EXPECT_EQ(std::string(c.phrase, c.copied), std::string(buffer, c.copied));
        EXPECT_EQ('#', buffer[c.copied]);
    }
}
