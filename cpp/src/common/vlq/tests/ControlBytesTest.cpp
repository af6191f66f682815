// How a path or name is written into a line of output.
#include "ControlBytes.h"

#include <gtest/gtest.h>

#include <string>

TEST(ControlBytesTest, EscapesControlBytesOnly)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"/var/tmp/diag.tar.gz", "/var/tmp/diag.tar.gz"},
        {"a\r\nOK   b", "a\\x0d\\x0aOK   b"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[31m", "\\x1b[31m"},
        {"\x1f \x7f~", "\\x1f \\x7f~"},
        // Blanks, quotes, backslashes and bytes beyond ASCII are not control bytes.
        {"a \"b\\c\" \xc3\xa4\xff", "a \"b\\c\" \xc3\xa4\xff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VLQ::escapeControlBytes(c.text), c.shown) << c.shown;
}
