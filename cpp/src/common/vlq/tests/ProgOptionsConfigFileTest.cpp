// The configuration-file syntax: one line at a time, then whole files.
#include <gtest/gtest.h>

#include <algorithm>

#include "LogCapture.h"
#include "ProgOptionsTestSupport.h"
#include "ScratchDir.h"

using vlqtest::RecordingOptions;
using vlqtest::StderrCapture;

namespace {

using Calls = std::vector<std::string>;

Calls callsForLine(const std::string& line)
{
    StderrCapture quiet; // strict values write their report
    RecordingOptions options;
    options.parseConfigLine(line);
    return options.calls;
}

Calls callsForFile(const std::string& content)
{
    ScratchDir dir;
    RecordingOptions options;
    options.parseConfigFile(dir.write("test.config", content).string());
    return options.calls;
}

} // namespace

TEST(ConfigLineTest, LineForms)
{
    struct Case {
        const char* line;
        Calls calls;
    };
    const Case cases[] = {
        {"Comms Endpoint: 10.0.0.5:8443", {"option comms-endpoint=10.0.0.5:8443"}},
        {"comms ENDPOINT : 10.0.0.5", {"option comms-endpoint=10.0.0.5"}},
        {"Site Key = abc", {"option site-key=abc"}},
        // The first ":" separates even when an "=" comes first.
        {"Comms Endpoint = 10.0.0.5:8443", {"fileUnexpected Comms Endpoint = 10.0.0.5:8443"}},
        {"File Only: a=b", {"option File Only=a=b"}},
        {"SSL: false # plain text", {"option ssl=false"}},
        {"Proxy Password: pa#ss # x", {"option proxy-password=pa#ss # x"}},
        {"Site Key:", {"fileUnexpected Site Key: fatal"}},
        {"Site Key:   \t", {"fileUnexpected Site Key: fatal"}},
        {"Site Key", {"fileUnexpected Site Key fatal"}},
        {"SSL:", {"fileUnexpected SSL:"}},
        {"Site Key: # none", {"option site-key="}},
        {"Site Key: ab cd", {"option site-key=ab cd"}},
        {"Bogus: 1", {"fileUnexpected Bogus: 1"}},
        {"Bogus", {"fileUnexpected Bogus"}},
        {"Dry Run", {"option dry-run="}},
        {"Dry Run:", {"option dry-run="}},
        {"Level", {"option level="}},
        {"Level: 3", {"option level=3"}},
        {"   # comment", {}},
        {"#Site Key: x", {}},
        {"", {}},
        {" \t\r", {}},
        // A "#" before the separator cuts nothing; here it spoils the key.
        {"Site#Key: x", {"fileUnexpected Site#Key: x"}},
        // Blanks and control characters around the line and the value go,
        // a tab inside stays.
        {"\t Site Key:\tab\tcd \r", {"option site-key=ab\tcd"}},
        {"\x01Site Key: \x02" "abc\x7f", {"option site-key=abc"}},
        {"Proxy Password:  secret with blanks  ", {"option proxy-password=secret with blanks"}},
        // An empty key names no option, not even one without a key.
        {":x", {"fileUnexpected :x"}},
        {"= /dir", {"fileUnexpected = /dir"}},
        {" : ", {"fileUnexpected :"}},
        // UTF-8 at either end of a value arrives whole.
        {"Proxy Password: \xc3\xa9t\xc3\xa9", {"option proxy-password=\xc3\xa9t\xc3\xa9"}},
        {"Site Key: \xe2\x82\xac", {"option site-key=\xe2\x82\xac"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callsForLine(c.line), c.calls) << '"' << c.line << '"';
}

TEST(ConfigLineTest, StrictValuesWithNonGraphicBytesAreReportedAndUsed)
{
    struct Case {
        const char* line;
        const char* report; // null: nothing written
    };
    const Case cases[] = {
        {"Site Key: ab cd", "parameter Site Key, a character with no graphical representation detected at "
                            "position 2: ab cd\n"},
        // The key as written before the separator; the first byte only. The
        // value's control bytes are escaped: the report stays one line.
        {"Site Key : a b\tc", "parameter Site Key , a character with no graphical representation detected at "
                              "position 1: a b\\x09c\n"},
        {"Site Key: a\rERR forged\x1b[2J", "position 1: a\\x0dERR forged\\x1b[2J\n"},
        {"Site Key: \xe2\x82\xac", "position 0: \xe2\x82\xac\n"},
        // An address written with credentials shows no password.
        {"Comms Endpoint: u:pw@a b:9", "parameter Comms Endpoint, a character with no graphical representation "
                                       "detected at position 6: u:*********@a b:9\n"},
        {"Site Key: abc", nullptr},
        {"SSL: a b", nullptr}, // not strict
    };
    for (const Case& c : cases) {
        StderrCapture err;
        RecordingOptions options;
        options.parseConfigLine(c.line);
        const std::string text = err.text();
        EXPECT_EQ(options.calls.size(), 1u) << c.line;
        if (c.report == nullptr) {
            EXPECT_EQ(text, "") << c.line;
            continue;
        }
        EXPECT_EQ(text.rfind("ERR ", 0), 0u) << text;
        EXPECT_NE(text.find("ProgOptImpl::parseConfigLine) While parsing value for "), std::string::npos) << text;
        EXPECT_NE(text.find(c.report), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

TEST(ConfigLineTest, DefaultHookLogsTheKeyOnlyAndAbortsWhenFatal)
{
    {
        StderrCapture err;
        RecordingOptions options;
        options.useDefaultFileHook = true;
        // Whichever separator the line uses, the value never shows.
        for (const char* line : {"Proxy Pasword : s3cret", "Proxy Pasword=s3cret", "Proxy Pasword = s3cret:x",
                                 "Proxy Pasword=s3cret:x", "Proxy Pasword:s3cret=x"})
            options.parseConfigLine(line);
        options.parseConfigLine("= s3cret");
        options.parseConfigLine(": s3cret=x");
        options.parseConfigLine("Proxy\x1b[2J\rError: forged");
        const std::string key = "Error in configuration file. Unexpected: Proxy Pasword\n";
        EXPECT_EQ(err.text(), key + key + key + key + key +
                                  "Error in configuration file. Unexpected: \n"
                                  "Error in configuration file. Unexpected: \n"
                                  "Error in configuration file. Unexpected: Proxy\\x1b[2J\\x0dError\n");
    }
    StderrCapture err;
    RecordingOptions options;
    options.useDefaultFileHook = true;
    try {
        options.parseConfigLine("Site Key:");
        ADD_FAILURE() << "no abort";
    } catch (const VLQ::AbortApp& e) {
        EXPECT_STREQ(e.getMessage(), "Parameter error");
        EXPECT_STREQ(e.getMethod(), "ProgOptImpl::onUnexpectedFileOption");
    }
    EXPECT_EQ(err.text(), "Error in configuration file. Unexpected: Site Key\n");
    EXPECT_EQ(options.set.values.count("site-key"), 0u);
}

TEST(ConfigLineTest, TrimRemovesBlanksAndControlsButKeepsHighBytes)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  abc \t\r\n", "abc"},
        {std::string("\0\x01\x1f a b\x7f", 8), "a b"},
        {"\xc3\xa9 x \xc3\xa9", "\xc3\xa9 x \xc3\xa9"},
        {"\xa0x\xff", "\xa0x\xff"},
        {" \t\r\n ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        VLQ::String<char> text(c.in);
        const VLQ::String<char> copy = VLQ::trim(text);
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(copy, c.out);
    }
}

TEST(ConfigFileTest, LineEndsAndFileEnds)
{
    struct Case {
        const char* name;
        std::string content;
        Calls calls;
    };
    const Case cases[] = {
        {"LF", "SSL: a\nSite Key: b\n", {"option ssl=a", "option site-key=b"}},
        {"CRLF", "SSL: a\r\nSite Key: b\r\n", {"option ssl=a", "option site-key=b"}},
        {"no final line end", "SSL: a\nSite Key: b", {"option ssl=a", "option site-key=b"}},
        {"empty file", "", {}},
        {"empty lines", "\n\n\r\n", {}},
        {"NUL ends the line", std::string("SSL: ab\0cd\nSite Key: x\n", 23), {"option ssl=ab", "option site-key=x"}},
        {"raw value keeps #", "Proxy Password: a#b # c\n", {"option proxy-password=a#b # c"}},
        {"unknown keys go on", "Bogus: 1\nSSL: a\n", {"fileUnexpected Bogus: 1", "option ssl=a"}},
        // A UTF-8 byte-order mark at the very start is skipped; anywhere else
        // it is part of the text.
        {"byte-order mark", "\xEF\xBB\xBFSSL: a\nSite Key: b\n", {"option ssl=a", "option site-key=b"}},
        {"byte-order mark alone", "\xEF\xBB\xBF", {}},
        {"byte-order mark on line 2", "SSL: a\n\xEF\xBB\xBFSite Key: b\n",
         {"option ssl=a", "fileUnexpected \xEF\xBB\xBFSite Key: b"}},
        {"part of a mark", "\xEF\xBBSSL: a\n", {"fileUnexpected \xEF\xBBSSL: a"}},
        {"two bytes", "\xEF\xBB", {"fileUnexpected \xEF\xBB"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callsForFile(c.content), c.calls) << c.name;
}

TEST(ConfigFileTest, LongestLineIsReadWhole)
{
    const std::string value(1023 - 5, 'v'); // "SSL: " + value = 1023 characters
    EXPECT_EQ(callsForFile("SSL: " + value + "\nSite Key: b\n"), (Calls{"option ssl=" + value, "option site-key=b"}));
    EXPECT_EQ(callsForFile("Site Key: b\nSSL: " + value), (Calls{"option site-key=b", "option ssl=" + value}));
}

TEST(ConfigFileTest, OverLongLineIsReportedSkippedAndTheRestRead)
{
    struct Case {
        const char* name;
        std::string content;
        Calls calls;
        const char* lineText;
    };
    const std::string over = "SSL: " + std::string(1024 - 5, 'v'); // 1024 characters
    const std::string huge = "Proxy Password: " + std::string(2000, 'p');
    const Case cases[] = {
        {"1024 characters", "Site Key: a\n" + over + "\nComms Endpoint: c\n",
         {"option site-key=a", "option comms-endpoint=c"}, "Line 2 "},
        {"2000 characters, last line", "Site Key: a\n\n" + huge, {"option site-key=a"}, "Line 3 "},
        {"CR makes it too long", "SSL: " + std::string(1018, 'v') + "\r\nSite Key: b\r\n", {"option site-key=b"},
         "Line 1 "},
        {"two in a row", over + "\n" + huge + "\nSite Key: b\n", {"option site-key=b"}, "Line 2 "},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string path = dir.write("long.config", c.content).string();
        StderrCapture err;
        RecordingOptions options;
        options.parseConfigFile(path);
        const std::string text = err.text();
        EXPECT_EQ(options.calls, c.calls) << c.name;
        EXPECT_EQ(text.rfind("ERR ", 0), 0u) << text;
        EXPECT_NE(text.find(std::string(c.lineText) + "of config file '" + path + "' is longer than 1023 characters"),
                  std::string::npos)
            << c.name << ": " << text;
        // The line itself (a password, perhaps) is not logged.
        EXPECT_EQ(text.find("vvvvvvvv"), std::string::npos);
        EXPECT_EQ(text.find("pppppppp"), std::string::npos);
    }
}
