/*
 * Checks VLQ::String<char>: printf-style formatting into the string, split and tokenize, trimming
 * by the default blanks or by a given set, and bytewise case conversion. The split and trim cases
 * run as parameter tables. plain() turns split results into vectors of std::string, so gtest
 * compares and prints them as ordinary strings.
 */
#include <gtest/gtest.h>

#include "String.h"

using VLQ::String;
using Pieces = std::vector<std::string>;

namespace {

Pieces plain(const std::vector<String<char>>& pieces)
{
    return Pieces(pieces.begin(), pieces.end());
}

} // namespace

TEST(String, FormattingKeepsTheWholeExpansion)
{
    const std::string forty(40, 'x');
    // A size of 16 is smaller than the 40-character expansion, yet nothing is cut. format replaces
    // earlier content and appendFormat adds to it.
    EXPECT_EQ(String<char>(16, "%s", forty.c_str()), forty);
    EXPECT_EQ(String<char>().format("%s", ""), "");
    EXPECT_EQ(String<char>("old").format(128, "%d-%s", 7, "a"), "7-a");
    EXPECT_EQ(String<char>("[::1]").appendFormat(":%u", 443u), "[::1]:443");
}

TEST(String, FormattingStopsAtAnEmbeddedNul)
{
    // %c with 0 writes a NUL, and the text ends there.
    EXPECT_EQ(String<char>().format("ab%cde", 0), "ab");
}

TEST(String, FormatThatCannotBeExpandedGivesEmptyText)
{
    // An invalid wide character makes the size pass fail.
    const wchar_t bad[] = {static_cast<wchar_t>(0x7fffffff), 0};
    // A failed expansion empties the string instead of keeping "keep".
    EXPECT_EQ(String<char>("keep").format("%ls", bad), "");
}

// split keeps empty pieces between separators but drops the one after a trailing separator, so "-"
// gives a single empty piece. tokenize drops every empty piece. An empty separator leaves the text
// whole. A multi-character separator is matched left to right, so "a:::b" gives "a" and ":b".
struct SplitCase {
    const char* text;
    const char* separator;
    Pieces split;
    Pieces tokens;
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, SplitAndTokenize)
{
    const SplitCase& c = GetParam();
    const String<char> text(c.text);
    EXPECT_EQ(plain(text.split(c.separator)), c.split) << "split of '" << c.text << "'";
    EXPECT_EQ(plain(text.tokenize(c.separator)), c.tokens) << "tokenize of '" << c.text << "'";
    EXPECT_EQ(text, c.text) << "the string itself is not changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTable,
    ::testing::Values(SplitCase{"", "-", {""}, {}},
                      SplitCase{"abc", "", {"abc"}, {"abc"}},
                      SplitCase{"a--b", "-", {"a", "", "b"}, {"a", "b"}},
                      SplitCase{"a-b-", "-", {"a", "b"}, {"a", "b"}},
                      SplitCase{"-a", "-", {"", "a"}, {"a"}},
                      SplitCase{"-", "-", {""}, {}},
                      SplitCase{"a::b", "::", {"a", "b"}, {"a", "b"}},
                      SplitCase{"a:::b", "::", {"a", ":b"}, {"a", ":b"}},
                      SplitCase{"   ", " ", {"", "", ""}, {}},
                      SplitCase{"  a  b ", " ", {"", "", "a", "", "b"}, {"a", "b"}},
                      SplitCase{"XXaXXXXbXX", "XX", {"", "a", "", "b"}, {"a", "b"}},
                      SplitCase{"3/15/2024", "/", {"3", "15", "2024"}, {"3", "15", "2024"}}));

// With set null, the in-place trimRight or trimLeft runs and must return *this. Otherwise
// trimRightOf or trimLeftOf runs, and both its result and the string itself must equal result.
struct TrimCase {
    const char* text;
    const char* set; // nullptr: the blanks of trimRight/trimLeft
    bool right;
    const char* result;
};

class TrimTable : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTable, Trims)
{
    const TrimCase& c = GetParam();
    String<char> text(c.text);
    if (c.set == nullptr) {
        String<char>& self = c.right ? text.trimRight() : text.trimLeft();
        EXPECT_EQ(&self, &text);
    } else {
        const String<char> copy = c.right ? text.trimRightOf(c.set) : text.trimLeftOf(c.set);
        EXPECT_EQ(copy, c.result);
    }
    EXPECT_EQ(text, c.result);
}

// The default blanks include space, tab, CR and LF but not vertical tab or form feed; an empty set
// trims nothing.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTable,
                         ::testing::Values(TrimCase{" \tx \r\n", nullptr, true, " \tx"},
                                           TrimCase{" \tx", nullptr, false, "x"},
                                           TrimCase{"   ", nullptr, false, ""},
                                           TrimCase{"", nullptr, true, ""},
                                           TrimCase{"x\v\f", nullptr, true, "x\v\f"},
                                           TrimCase{"{abc}}", "}", true, "{abc"},
                                           TrimCase{"{{", "{", false, ""},
                                           TrimCase{"abc", "", true, "abc"}));

TEST(String, TrimKeepsNulAndOtherBytes)
{
    // Only the space goes; the NUL before it is not treated as a blank.
    String<char> text(std::string("x\0 ", 3));
    text.trimRight();
    EXPECT_EQ(text, std::string("x\0", 2));
}

TEST(String, CaseConversionIsBytewise)
{
    // Only ASCII letters change; digits and punctuation pass unchanged.
    EXPECT_EQ(String<char>("ab-1z").toUpper(), "AB-1Z");
    EXPECT_EQ(String<char>("AB:CD").toLower(), "ab:cd");
    // Bytes from 0x80 up pass unchanged (and without undefined behaviour).
    EXPECT_EQ(String<char>("\xc3\xa9x").toUpper(), "\xc3\xa9X");
}
