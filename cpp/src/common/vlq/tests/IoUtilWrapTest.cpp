/*
 * Checks the text wrappers of IoUtil by writing into string streams and comparing the exact
 * output. printWrapped fills lines up to the width and puts a blank after the prefix before the
 * first word of each paragraph, but not before wrapped continuation words. printWrappedIndented
 * puts its first prefix before the first line and the other prefix before each later line.
 * printColumns starts every description after the longest left entry. A custom stream buffer shows
 * that each line is flushed as it ends.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "IoUtil.h"

namespace {

struct WrapCase {
    const char* name;
    std::string text;
    std::string prefix;
    unsigned width;
    std::string expected;
};

std::string wrapped(const std::string& text, const std::string& prefix, unsigned width)
{
    std::ostringstream out;
    IoUtil::printWrapped(text, out, prefix, width);
    return out.str();
}

std::string indented(const std::string& text, const std::string& first, const std::string& other, unsigned width)
{
    std::ostringstream out;
    IoUtil::printWrappedIndented(text, out, first, other, width);
    return out.str();
}

// Records how much had been written at each flush.
class FlushRecorder : public std::stringbuf {
public:
    std::vector<size_t> flushedAt;

protected:
    int sync() override
    {
        // str() holds all the text written so far, so each entry is the total length at that
        // flush.
        flushedAt.push_back(str().size());
        return 0;
    }
};

} // namespace

TEST(IoUtilWrapTest, PrintWrapped)
{
    const std::string x77(77, 'x');
    const std::string y100(100, 'y');
    const WrapCase cases[] = {
        // The word that would bring the line to the width without its blank
        // goes to the next line; with its blank a line may reach the width.
        {"reaches width", x77 + " ab cd", "", 80, x77 + " ab\ncd\n"},
        {"breaks before width", x77 + " abc", "", 80, x77 + "\nabc\n"},
        {"over-long word alone", "abc " + y100 + " d", "", 20, "abc\n" + y100 + "\nd\n"},
        {"over-long first word after prefix", y100, "# ", 20, "# " + y100 + "\n"},
        // First word one blank after the prefix, continuation words straight after it.
        {"prefix #", "one two three four five", "#", 12, "# one two\n#three four\n#five\n"},
        {"prefix # and blank", "one two three four five", "# ", 12, "#  one two\n# three four\n# five\n"},
        {"final newline", "a b\n", "", 80, "a b\n"},
        {"paragraphs, prefix", "one\n\ntwo", "#", 80, "# one\n# \n# two\n"},
        {"paragraphs, no prefix", "one\n\ntwo", "", 80, "one\n\ntwo\n"},
        {"two blanks stay", "a  b", "", 80, "a  b\n"},
        {"empty text", "", "", 80, "\n"},
        {"empty text, prefix", "", "# ", 80, "#  \n"},
        {"width 0", "a b c", "", 0, "a\nb\nc\n"},
    };
    for (const WrapCase& c : cases)
        EXPECT_EQ(c.expected, wrapped(c.text, c.prefix, c.width)) << c.name;
}

TEST(IoUtilWrapTest, NoLinePastTheWidthUnlessOneLongWord)
{
    std::string text;
    // Words have 1 to 9 letters, so a line breaks only when a word of at most 9 letters and its
    // blank would not fit. That keeps each broken line above 70 characters.
    for (int i = 0; i < 200; ++i)
        text += std::string(static_cast<size_t>(1 + i % 9), 'a' + i % 26) + " ";
    std::istringstream lines(wrapped(text, "", 80));
    std::string line;
    size_t longest = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        EXPECT_NE(' ', line.front()) << line;
        longest = std::max(longest, line.size());
    }
    EXPECT_GE(longest, 72u); // lines are filled, not cut short
}

TEST(IoUtilWrapTest, PrintWrappedIndented)
{
    struct Case {
        const char* name;
        std::string text;
        std::string first;
        std::string other;
        unsigned width;
        std::string expected;
    };
    const std::string pad(15, ' ');
    // At width 30, "-c, --config" with its padding plus "Read the" is 23 characters, and "
    // settings" would make 32, so "settings" starts the next line after the 15-blank pad.
    const Case cases[] = {
        {"option text", "Read the settings from this file first.", "-c, --config   ", pad, 30,
         "-c, --config   Read the\n" + pad + "settings from\n" + pad + "this file\n" + pad + "first.\n"},
        {"later text lines take the other prefix", "one\n\ntwo", "> ", ". ", 80, "> one\n. \n. two\n"},
        {"separator line", "-- or --", " ", " ", 80, " -- or --\n"},
        {"no prefixes", "a b", "", "", 80, "a b\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, indented(c.text, c.first, c.other, c.width)) << c.name;
}

TEST(IoUtilWrapTest, PrintColumns)
{
    std::ostringstream aligned;
    // The left column is padded to the longest entry, abcde, plus one blank, so ab gets four
    // blanks.
    IoUtil::printColumns({{"ab", "first"}, {"abcde", "second"}}, aligned, "", 80);
    // Both descriptions start in column 7; an empty line after each pair.
    EXPECT_EQ("ab    first\n\nabcde second\n\n", aligned.str());

    std::ostringstream wrappedColumns;
    // The prefix and -a, padded to the width of --long, take nine characters. "one two" fills 16
    // of 20 and " three" would pass the width, so later lines, and the line after the newline in
    // x\ny, start under the description.
    IoUtil::printColumns({{"-a", "one two three four"}, {"--long", "x\ny"}}, wrappedColumns, "  ", 20);
    EXPECT_EQ("  -a     one two\n"
              "         three four\n"
              "\n"
              "  --long x\n"
              "         y\n"
              "\n",
              wrappedColumns.str());

    std::ostringstream none;
    IoUtil::printColumns({}, none, "  ", 80);
    EXPECT_EQ("", none.str());
}

TEST(IoUtilWrapTest, EveryLineIsFlushed)
{
    FlushRecorder buffer;
    std::ostream out(&buffer);
    // Width 5 puts "one" and "two" on their own lines, so the flushes come after 4 and after 8
    // characters.
    IoUtil::printWrapped("one two", out, "", 5);
    EXPECT_EQ((std::vector<size_t>{4, 8}), buffer.flushedAt);
}
