// How an address as configured, which need not parse as a URL, goes into a line.
#include "PasswordMask.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

// A configured proxy address may hold credentials without being a URL that
// parses: its password is masked all the same.
TEST(PasswordMaskTest, MasksThePasswordOfAnyAddressText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"http://user:S3CRET@proxy.example:3128", "http://user:*********@proxy.example:3128"},
        {"user:S3CRET@proxy.example", "user:*********@proxy.example"},
        {"socks5://u:p@ss:w@rd@h:1080/x", "socks5://u:*********@h:1080/x"},
        {"http://u:bad pass\n@h", "http://u:*********@h"},
        {"http://:pw@h", "http://:*********@h"},
        {"http://u:@h", "http://u:@h"},
        {"http://u@h:3128", "http://u@h:3128"},
        {"proxy.example:3128", "proxy.example:3128"},
        {"[2001:db8::1]:8080", "[2001:db8::1]:8080"},
        {"", ""},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(masked, VLQ::maskPasswordInText(text)) << text;
}
