/*
 * Checks Base64 encoding with '=' padding and decoding that quietly stops at the first character
 * outside the standard alphabet. It covers every decode overload, every 6-bit value, every byte
 * value and every input length up to 300.
 */
#include "Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string encodeText(const std::string& bytes)
{
    // The encoder takes a 32-bit length; the test inputs stay far below that.
    return Base64::encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<unsigned char> bytesOf(const std::string& text)
{
    // Decode returns unsigned bytes, so expected texts are converted before they are compared.
    return std::vector<unsigned char>(text.begin(), text.end());
}

TEST(Base64Test, EncodesWithPadding)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Each 3-byte group gives 4 characters; a 2-byte or 1-byte tail gets one or two '='.
    const Case cases[] = {
        {"Man", "TWFu"},
        {"Ma", "TWE="},
        {"M", "TQ=="},
        {"", ""},
        {"foobar", "Zm9vYmFy"},
        {"fooba", "Zm9vYmE="},
        {"foob", "Zm9vYg=="},
        {std::string("\xfb\xff\xfe", 3), "+//+"},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeText(c.bytes), c.text) << "bytes: " << c.bytes;
    }
    EXPECT_EQ(Base64::encode(nullptr, 0), "");
}

TEST(Base64Test, DecodeStopsQuietlyAtTheFirstStranger)
{
    struct Case {
        std::string text;
        std::string bytes;
    };
    // A trailing group of two or three characters yields one or two bytes without padding, and
    // decoding ends at '=' wherever it appears, as "TW=Fu" shows.
    const Case cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TW", "M"},       // no padding
        {"TWE", "Ma"},
        {"T", ""},         // a single leftover gives nothing
        {"", ""},
        {"TWFu\nTWFu", "Man"},
        {"TWFu TWFu", "Man"},
        {"TW=Fu", "M"},
        {"TWFu-_8", "Man"}, // URL-safe characters end the text
        {"TW_u", "M"},
        {"TWFu\xffTWFu", "Man"},
        {"TWFu\x80", "Man"},
        {"AAA=", std::string("\0\0", 2)},
        {"+//+", std::string("\xfb\xff\xfe", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::decode(std::string_view(c.text)), bytesOf(c.bytes)) << "text: " << c.text;
        EXPECT_EQ(Base64::decodeToString(c.text), c.bytes) << "text: " << c.text;
    }
}

TEST(Base64Test, AllOverloadsAgree)
{
    const std::vector<unsigned char> man = bytesOf("Man");
    const std::string text = "TWFu";
    EXPECT_EQ(Base64::decode(text), man);
    EXPECT_EQ(Base64::decode(text.c_str()), man);
    EXPECT_EQ(Base64::decode(std::string_view(text)), man);
    EXPECT_EQ(Base64::decodeToString(text.c_str()), "Man");
    EXPECT_EQ(Base64::decodeToString(std::string_view(text)), "Man");

    // A null pointer is accepted and gives an empty result.
    const char* none = nullptr;
    EXPECT_TRUE(Base64::decode(none).empty());
    EXPECT_TRUE(Base64::decodeToString(none).empty());
    EXPECT_TRUE(Base64::decode("").empty());
    EXPECT_TRUE(Base64::decodeToString("").empty());
}

TEST(Base64Test, AlphabetMapsEveryValueBothWays)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The 6-bit values 0..63 in order, packed four to a group of three bytes.
    std::vector<unsigned char> bytes;
    for (unsigned i = 0; i < 64; i += 4) {
        // Packs four 6-bit values into 24 bits: for i = 0 this is 0x001083, the bytes 00 10 83,
        // which encode to "ABCD".
        const uint32_t group = (i << 18) | ((i + 1) << 12) | ((i + 2) << 6) | (i + 3);
        bytes.push_back(static_cast<unsigned char>(group >> 16));
        bytes.push_back(static_cast<unsigned char>(group >> 8));
        bytes.push_back(static_cast<unsigned char>(group));
    }
    EXPECT_EQ(Base64::encode(bytes.data(), static_cast<uint32_t>(bytes.size())), alphabet);
    EXPECT_EQ(Base64::decode(alphabet), bytes);

    // Every character outside the alphabet ends decoding right there.
    for (int c = 0; c < 256; ++c) {
        if (alphabet.find(static_cast<char>(c)) != std::string::npos) {
            continue;
        }
        const std::string text = std::string("TWFu") + static_cast<char>(c) + "TWFu";
        // Only the group before the stranger decodes, whatever the stranger is, '=' and bytes
        // above 127 included.
        EXPECT_EQ(Base64::decodeToString(text), "Man") << "character " << c;
    }
}

TEST(Base64Test, RoundTripsAllByteValuesAtEveryLength)
{
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string allText = encodeText(all);
    // 256 bytes make 86 groups of 4 characters, 344 in all, with no line breaks.
    EXPECT_EQ(allText.size(), 344u);
    EXPECT_EQ(allText.find('\n'), std::string::npos);
    EXPECT_EQ(Base64::decodeToString(allText), all);

    // Every length 0..300, so each of the three group endings is met often,
    // with the bytes shifted so each length starts somewhere else.
    for (size_t length = 0; length <= 300; ++length) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i) {
            bytes += static_cast<char>((i * 7 + length) & 0xFF);
        }
        const std::string text = encodeText(bytes);
        // The text length is the rounded-up group count times 4: length 4 gives 8, and length 0
        // gives 0.
        ASSERT_EQ(text.size(), (length + 2) / 3 * 4) << "length " << length;
        ASSERT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        ASSERT_EQ(Base64::decodeToString(text), bytes) << "length " << length;
    }
}

} // namespace
