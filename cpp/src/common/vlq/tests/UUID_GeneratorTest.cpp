/*
 * Tests UUID_Generator's static text routines. format writes 16 bytes as lowercase hex groups
 * 8-4-4-4-12, and parse reads that layout in either case, leaving its output untouched when it
 * fails. generateFromName returns an empty string for a namespace it cannot parse, and generate
 * returns distinct texts of the canonical shape. validUUID is a looser check that strips braces
 * and writes why it failed to stderr. The helpers counting and formatted supply a known byte
 * pattern and return format's stream output as a string.
 */
#include "UUID_Generator.h"

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"

namespace {

// The canonical lowercase form; regex_match needs the whole text to match, so extra characters at
// either end fail.
const std::regex kUuidText("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

// Bytes 0, 1, 2 and so on up to 15, so each byte's position shows in "00010203-...". The same
// pattern is the value a failed parse must leave unchanged.
UUID_Generator::Bytes counting()
{
    UUID_Generator::Bytes bytes;
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    return bytes;
}

// format writes to a stream; this returns what it wrote.
std::string formatted(const UUID_Generator::Bytes& bytes)
{
    std::ostringstream out;
    UUID_Generator::format(out, bytes);
    return out.str();
}

} // namespace

// fill(0xfe) checks that bytes with the high bit set print as exactly two lowercase digits each;
// the uppercase text parses to the same bytes as the lowercase one.
TEST(UUID_Generator, FormatAndParse)
{
    EXPECT_EQ(formatted(counting()), "00010203-0405-0607-0809-0a0b0c0d0e0f");
    UUID_Generator::Bytes high;
    high.fill(0xfe);
    EXPECT_EQ(formatted(high), "fefefefe-fefe-fefe-fefe-fefefefefefe");

    UUID_Generator::Bytes parsed{};
    ASSERT_TRUE(UUID_Generator::parse("00010203-0405-0607-0809-0A0B0C0D0E0F", parsed));
    EXPECT_EQ(parsed, counting());
}

// Each text must fail: wrong lengths (35 and 37), a moved dash, non-hex digits, a sign, a leading
// space, a "0x" prefix, braces, and an extra dash that leaves 15 bytes in 36 characters.
TEST(UUID_Generator, ParseRejectsMalformedTexts)
{
    const std::string good = "00010203-0405-0607-0809-0a0b0c0d0e0f";
    const std::vector<std::string> bad = {
        "",
        good.substr(0, 35),
        good + "0",
        "00010203-0405-0607-08090-a0b0c0d0e0f", // no "-" at 23
        "0001020304-05-0607-0809-0a0b0c0d0e0f", // no "-" at 8
        "zz010203-0405-0607-0809-0a0b0c0d0e0f",
        "00010203-0405-0607-0809-0a0b0c0d0ezz",
        "+f010203-0405-0607-0809-0a0b0c0d0e0f", // a sign is not a digit
        " f010203-0405-0607-0809-0a0b0c0d0e0f",
        "0x010203-0405-0607-0809-0a0b0c0d0e0f",
        "{0010203-0405-0607-0809-0a0b0c0d0e0}",
        "00-00-02-0405-0607-0809-0a0b0c0d0e0f", // extra "-": only 15 bytes
    };
    for (const std::string& text : bad) {
        // Prefilled with counting(), so any write by a failed parse shows up in the comparison
        // below.
        UUID_Generator::Bytes bytes = counting();
        EXPECT_FALSE(UUID_Generator::parse(text, bytes)) << text;
        EXPECT_EQ(bytes, counting()) << "changed by a failed parse: " << text;
    }
}

// Expected values from python3's uuid.uuid3.
TEST(UUID_Generator, NameBasedUuids)
{
    struct Case {
        std::string space;
        std::string name;
        std::string expected;
    };
    // The second case is the first namespace in uppercase and gives the same result, so case does
    // not matter in the namespace. A namespace that cannot be parsed yields "".
    const std::vector<Case> cases = {
        {"6b0bdef9-feca-41e1-ba86-d71089800c4e", "00:1a:2b:3c:4d:5e", "d4b843f6-c3f8-3dea-94b4-d443ca34d47f"},
        {"6B0BDEF9-FECA-41E1-BA86-D71089800C4E", "00:1a:2b:3c:4d:5e", "d4b843f6-c3f8-3dea-94b4-d443ca34d47f"},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org", "6fa459ea-ee8a-3ca4-894e-db77e160355e"},
        {"6b0bdef9-feca-41e1-ba86-d71089800c4", "00:1a:2b:3c:4d:5e", ""}, // 35 characters
        {"not a uuid", "x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UUID_Generator::generateFromName(c.space, c.name), c.expected) << c.space << " " << c.name;
    }
}

// Two calls must give different texts; this catches a generator that repeats, not how random it
// is.
TEST(UUID_Generator, GeneratedUuidsAreDistinctTexts)
{
    const std::string first = UUID_Generator::generate();
    const std::string second = UUID_Generator::generate();
    EXPECT_TRUE(std::regex_match(first, kUuidText)) << first;
    EXPECT_TRUE(std::regex_match(second, kUuidText)) << second;
    EXPECT_NE(first, second);
}

TEST(UUID_Generator, ValidUuidIsALooseTest)
{
    struct Case {
        std::string text;
        bool valid;
        std::string after; // the text once validUUID has stripped it
        std::string logged;
    };
    // validUUID strips surrounding braces, even doubled ones, then splits on '-' and needs exactly
    // five pieces. A trailing empty piece is dropped, but a leading one counts. Piece length and
    // hex digits are not checked ("zzzz" passes), yet '_', a space or a byte above 0x7E fails.
    const std::vector<Case> cases = {
        {"6b0bdef9-feca-41e1-ba86-d71089800c4e", true, "6b0bdef9-feca-41e1-ba86-d71089800c4e", ""},
        {"{6b0bdef9-feca-41e1-ba86-d71089800c4e}", true, "6b0bdef9-feca-41e1-ba86-d71089800c4e", ""},
        {"{{A-b-C-d-E}}", true, "A-b-C-d-E", ""},
        {"a-b-c-d-e-", true, "a-b-c-d-e-", ""}, // the empty last piece is dropped
        {"-b-c-d-e", true, "-b-c-d-e", ""},     // empty pieces pass
        {"zzzz-q-r-s-t", true, "zzzz-q-r-s-t", ""},
        {"a-b-c-d", false, "a-b-c-d", "Wrong number of sections: 4\n"},
        {"a-b-c-d-e-f", false, "a-b-c-d-e-f", "Wrong number of sections: 6\n"},
        {"{}", false, "", "Wrong number of sections: 1\n"},
        {"6b0bdef9-feca-41e1-ba86-d71089800c_e", false, "6b0bdef9-feca-41e1-ba86-d71089800c_e",
         "Invalid characters found\n"},
        {"a-b-c-d-\xc3\xa9", false, "a-b-c-d-\xc3\xa9", "Invalid characters found\n"},
        {"a-b-c-d-e f", false, "a-b-c-d-e f", "Invalid characters found\n"},
    };
    for (const Case& c : cases) {
        VLQ::String<char> text(c.text);
        // Made afresh for each case, so each check sees only that call's stderr output.
        vlqtest::StderrCapture err;
        EXPECT_EQ(UUID_Generator::validUUID(text), c.valid) << c.text;
        const std::string log = err.text();
        EXPECT_EQ(text, c.after) << c.text;
        if (c.logged.empty()) {
            EXPECT_EQ(log, "") << c.text;
        } else {
            // The log line holds the method label and ") " before the message, so the label and
            // message are looked for together.
            EXPECT_NE(log.find("UUID_Generator::validUUID) " + c.logged), std::string::npos) << log;
        }
    }
}
