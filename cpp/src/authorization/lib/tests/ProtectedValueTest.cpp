#include "ProtectedValue.h"

#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "Base64.h"
#include "CompactJson.h"
#include "RunCommand.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The pass phrase as the build configured it (a definition on this file only).
const unsigned char kBuildPassPhrase[] = {VLQ_PROTECTED_VALUE_PASSPHRASE_BYTES};

std::string buildPassPhrase()
{
    return std::string(std::begin(kBuildPassPhrase), std::end(kBuildPassPhrase));
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string base64Of(const Bytes& bytes)
{
    return Base64::encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A value enciphered by python3's hashlib and the openssl command.
struct Fixture {
    std::string stored;
    std::string saltHex;
    std::string ivHex;
    std::string ciphertextHex;
};

Fixture encipher(const std::string& plaintext, char separator, const std::string& passPhrase = buildPassPhrase(),
                 const std::string& saltHex = "0011223344556677",
                 const std::string& ivHex = "8899aabbccddeeff0123456789abcdef")
{
    Json::Value request(Json::objectValue);
    request["passphrase"] = authtest::hexOf(passPhrase);
    request["salt"] = saltHex;
    request["iv"] = ivHex;
    request["plaintext"] = authtest::hexOf(plaintext);
    request["separator"] = std::string(1, separator);
    const authtest::CommandResult run = authtest::runCommand("python3 protected_value_fixture.py",
                                                             toCompactJsonString(request));
    EXPECT_EQ(0, run.status);
    Json::Value reply;
    EXPECT_TRUE(Json::Reader().parse(run.output, reply)) << run.output;
    return Fixture{reply["stored"].asString(), reply["salt"].asString(), reply["iv"].asString(),
                   reply["ciphertext"].asString()};
}

} // namespace

TEST(ProtectedValueBuildSetting, PassPhraseIs32PrintableBytes)
{
    const std::string phrase = buildPassPhrase();
    ASSERT_EQ(32u, phrase.size());
    for (unsigned char c : phrase) {
        EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "byte " << static_cast<int>(c);
    }
}

// Values enciphered independently come back exactly, without their final
// byte, in both separator forms and across block and piece boundaries.
TEST(ProtectedValue, DeciphersIndependentFixtures)
{
    const std::string deviceKey = "c2VjcmV0LWRldmljZS1rZXktZm9yLXRlc3Rz";
    const struct {
        std::string plaintext;
        char separator;
        std::string value;
    } cases[] = {
        {deviceKey + '\0', '$', deviceKey},
        {deviceKey + '\n', '!', deviceKey},
        {std::string(15, 'k') + '\0', '$', std::string(15, 'k')},  // exactly one block before padding
        {std::string(300, 'z') + '\0', '$', std::string(300, 'z')}, // several 128-byte pieces
        {std::string(1, '\0'), '!', ""},                              // the terminator alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.size());
        const Fixture fixture = encipher(c.plaintext, c.separator);
        const ProtectedValue value(fixture.stored);
        EXPECT_TRUE(value.isEnciphered());
        EXPECT_EQ(c.value, value.value());
        EXPECT_EQ(fixture.saltHex, value.saltHex());
        EXPECT_EQ(fixture.ivHex, value.ivHex());
        EXPECT_EQ(fixture.ciphertextHex, value.ciphertextHex());
    }
}

TEST(ProtectedValue, DecryptRefusesWrongInputs)
{
    const Fixture fixture = encipher("device-key\n", '$');
    const Bytes pass = bytesOf(buildPassPhrase());
    const Bytes salt = fromHex(fixture.saltHex);
    const Bytes iv = fromHex(fixture.ivHex);
    const Bytes ciphertext = fromHex(fixture.ciphertextHex);
    ASSERT_EQ(bytesOf("device-key\n"), decryptProtectedValue(pass, salt, iv, 67, ciphertext));

    Bytes otherPass = pass;
    otherPass[0] ^= 1;
    Bytes damaged = ciphertext;
    damaged.back() ^= 0x55;
    const Bytes shortIv(iv.begin(), iv.end() - 1);
    Bytes longIv = iv;
    longIv.push_back(0);
    const Bytes shortSalt(salt.begin(), salt.end() - 1);
    const Bytes partialBlock(ciphertext.begin(), ciphertext.end() - 1);

    EXPECT_TRUE(decryptProtectedValue(otherPass, salt, iv, 67, ciphertext).empty());
    EXPECT_TRUE(decryptProtectedValue(pass, salt, iv, 66, ciphertext).empty());
    EXPECT_TRUE(decryptProtectedValue(pass, salt, iv, 67, damaged).empty());
    EXPECT_TRUE(decryptProtectedValue(pass, salt, iv, 67, partialBlock).empty());
    EXPECT_TRUE(decryptProtectedValue(pass, salt, iv, 67, Bytes()).empty());
    EXPECT_TRUE(decryptProtectedValue(pass, salt, shortIv, 67, ciphertext).empty());
    EXPECT_TRUE(decryptProtectedValue(pass, salt, longIv, 67, ciphertext).empty());
    EXPECT_TRUE(decryptProtectedValue(pass, shortSalt, iv, 67, ciphertext).empty());
}

// A value enciphered under another pass phrase is not readable here.
TEST(ProtectedValue, OtherPassPhraseGivesEmptyValue)
{
    const Fixture fixture = encipher("device-key\n", '$', std::string(32, 'x'));
    const ProtectedValue value(fixture.stored);
    EXPECT_TRUE(value.isEnciphered());
    EXPECT_EQ("", value.value());
    EXPECT_EQ(fixture.ciphertextHex, value.ciphertextHex());
}

TEST(ProtectedValue, MalformedTexts)
{
    const Fixture good = encipher("device-key\n", '$');
    const std::string salt8 = base64Of(fromHex(good.saltHex));
    const Bytes data = fromHex(good.ivHex + good.ciphertextHex);
    const std::string data64 = base64Of(data);
    Bytes damaged = data;
    damaged.back() ^= 0x55;

    const struct {
        const char* what;
        std::string stored;
        bool enciphered;
        std::string value;
        size_t saltHex, ivHex, ciphertextHex;  // lengths of the hex fields
    } cases[] = {
        {"short plain", "abc", false, "abc", 0, 0, 0},
        {"empty", "", false, "", 0, 0, 0},
        {"prefix alone", "$1$", false, "$1$", 0, 0, 0},
        {"five characters", "$1$ab", false, "$1$ab", 0, 0, 0},
        {"scheme not 1", "$2$" + salt8 + "$" + data64, false, "$2$" + salt8 + "$" + data64, 0, 0, 0},
        {"mixed separators", "$1!" + salt8 + "!" + data64, false, "$1!" + salt8 + "!" + data64, 0, 0, 0},
        {"mixed separators reversed", "!1$" + salt8 + "$" + data64, false, "!1$" + salt8 + "$" + data64, 0, 0, 0},
        {"other first character", "#1#" + salt8 + "#" + data64, false, "#1#" + salt8 + "#" + data64, 0, 0, 0},
        {"no third separator", "$1$" + salt8, true, "", 0, 0, 0},
        {"fourth separator", "$1$" + salt8 + "$" + data64 + "$x", true, "", 0, 0, 0},
        {"fourth separator in ! form", "!1!" + salt8 + "!" + data64 + "!", true, "", 0, 0, 0},
        {"empty salt", "$1$$" + data64, true, "", 0, 0, 0},
        {"salt of 7 bytes", "$1$" + base64Of(Bytes(7, 1)) + "$" + data64, true, "", 14, 0, 0},
        {"salt of 9 bytes", "$1$" + base64Of(Bytes(9, 1)) + "$" + data64, true, "", 18, 0, 0},
        {"data of 15 bytes", "$1$" + salt8 + "$" + base64Of(Bytes(15, 2)), true, "", 16, 0, 0},
        {"data of 16 bytes", "$1$" + salt8 + "$" + base64Of(Bytes(16, 2)), true, "", 16, 32, 0},
        {"damaged last block", "$1$" + salt8 + "$" + base64Of(damaged), true, "", 16, 32, 32},
        {"data not Base64", "$1$" + salt8 + "$@@@@", true, "", 16, 0, 0},
        {"good", good.stored, true, "device-key", 16, 32, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProtectedValue value(c.stored);
        EXPECT_EQ(c.enciphered, value.isEnciphered());
        EXPECT_EQ(c.value, value.value());
        EXPECT_EQ(c.saltHex, value.saltHex().size());
        EXPECT_EQ(c.ivHex, value.ivHex().size());
        EXPECT_EQ(c.ciphertextHex, value.ciphertextHex().size());
    }
}

TEST(ProtectedValue, BytesToHex)
{
    EXPECT_EQ("", bytesToHex(Bytes()));
    EXPECT_EQ("00ff7f0a", bytesToHex(Bytes{0x00, 0xff, 0x7f, 0x0a}));
}
