// The bytes a bearer token may hold on a header line.
#include "TokenText.h"

#include <gtest/gtest.h>

#include <string>

// Each case pairs a text with whether isTokenText accepts it: '!' and '~' at the ends of printable
// ASCII pass, while empty text, space, tab, CR, LF, NUL, 0x7F and higher bytes fail.
TEST(TokenTextTest, OnlyVisibleAsciiBytes)
{
    const struct {
        std::string text;
        bool usable;
    } cases[] = {
        {"eyJhbGciOi.J9.abc-_~+/=", true},
        {"!", true},
        {"~", true},
        {"", false},
        {"tok en", false},
        {"tok\r\nX-Injected: 1", false},
        {"tok\n", false},
        {"\ttok", false},
        {std::string("to\0k", 4), false},
        {"tok\x7f", false},
        {"t\xc3\xa9k", false},
        {"tok\xff", false},
    };
    // A failing case prints its text, so the input that failed shows in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(VLQ::isTokenText(c.text), c.usable) << c.text;
}
