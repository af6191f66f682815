/*
 * Checks VLQ::Enum built over a constexpr table of number-name pairs, and EnumBool with its word
 * parser. A number or text outside the table leaves the value -1 with the name "error".
 * Comparisons use the numbers alone, even between different enumerations. The constants True and
 * False are already usable while other static objects start up.
 */
#include <gtest/gtest.h>

#include <string>

#include "Enum.h"
#include "EnumBool.h"

namespace {

// Colour takes the table and its length as template arguments, so its valid numbers are exactly 0,
// 1 and 2.
constexpr VLQ::Num2Str kColours[3] = {{0, "red"}, {1, "green"}, {2, "blue"}};
using Colour = VLQ::Enum<kColours, 3>;

// Static objects of other files may read the constants during their own
// start-up; these are initialised before any code runs.
const int kTrueSeenAtStartup = VLQ::EnumBool::True.getValue();
// These are read during static initialisation and checked later in ConstantsAndComparisons.
const int kFalseSeenAtStartup = VLQ::EnumBool::False.getValue();

} // namespace

TEST(EnumTest, DefaultBaseIsInvalidAndNamedError)
{
    const VLQ::EnumBaseT base;
    EXPECT_EQ(base.getValue(), -1);
    EXPECT_TRUE(base.isInvalid());
    EXPECT_TRUE(base.isError());
    EXPECT_STREQ(base.getName(), "error");
}

TEST(EnumTest, IntValuesOutsideTheTableAreInvalid)
{
    struct Case {
        int in;
        int value;
        const char* boolName;
        const char* colourName;
    };
    // The same number gives different results for the two types: 2 is "blue" for Colour but
    // invalid for EnumBool, whose table stops at 1.
    const Case cases[] = {
        {-5, -1, "error", "error"}, {-1, -1, "error", "error"}, {0, 0, "false", "red"},
        {1, 1, "true", "green"},    {2, -1, "error", "blue"},   {3, -1, "error", "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const VLQ::EnumBool b(c.in);
        EXPECT_EQ(b.getValue(), c.value);
        EXPECT_STREQ(b.getName(), c.boolName);
        EXPECT_EQ(b.isInvalid(), c.value == -1);
        EXPECT_STREQ(Colour(c.in).getName(), c.colourName);
    }
    EXPECT_EQ(Colour(2).getValue(), 2);
    EXPECT_TRUE(Colour(3).isError());
}

TEST(EnumTest, TextConstructorMatchesNamesExactly)
{
    // Names match exactly: a difference in case, a trailing blank, an empty text, a null pointer
    // or no argument at all each leave -1.
    EXPECT_EQ(Colour("green").getValue(), 1);
    EXPECT_EQ(Colour("blue").getValue(), 2);
    EXPECT_EQ(Colour("Green").getValue(), -1);
    EXPECT_EQ(Colour("green ").getValue(), -1);
    EXPECT_EQ(Colour("").getValue(), -1);
    EXPECT_EQ(Colour(static_cast<const char*>(nullptr)).getValue(), -1);
    EXPECT_EQ(Colour().getValue(), -1);
}

TEST(EnumTest, EnumBoolParsesItsWordsOnly)
{
    // The words may be all lower case, capitalised or all upper case, or a single letter or digit;
    // mixed case such as "tRue" or "yES", blanks around the word, and other words are rejected.
    for (const char* text : {"false", "False", "FALSE", "no", "No", "NO", "N", "n", "0"}) {
        EXPECT_EQ(VLQ::EnumBool(text).getValue(), 0) << text;
        EXPECT_STREQ(VLQ::EnumBool(text).getName(), "false") << text;
    }
    for (const char* text : {"true", "True", "TRUE", "yes", "Yes", "YES", "Y", "y", "1"})
        EXPECT_EQ(VLQ::EnumBool(text).getValue(), 1) << text;
    for (const char* text : {"tRue", "fAlse", "yes ", " yes", "oui", "", "2", "yES", "on"})
        EXPECT_EQ(VLQ::EnumBool(text).getValue(), -1) << '"' << text << '"';
    EXPECT_EQ(VLQ::EnumBool(static_cast<const char*>(nullptr)).getValue(), -1);
}

TEST(EnumTest, ParseResetsAnEarlierValue)
{
    VLQ::EnumBool b("yes");
    // A failed parse gives invalid rather than keeping the earlier true.
    b.parse("maybe");
    EXPECT_TRUE(b.isInvalid());
    b.parse("N");
    EXPECT_EQ(b.getValue(), 0);
    b.parse(nullptr);
    EXPECT_TRUE(b.isInvalid());
}

TEST(EnumTest, ConstantsAndComparisons)
{
    EXPECT_EQ(kTrueSeenAtStartup, 1);
    EXPECT_EQ(kFalseSeenAtStartup, 0);
    EXPECT_STREQ(VLQ::EnumBool::True.getName(), "true");
    EXPECT_STREQ(VLQ::EnumBool::False.getName(), "false");

    const VLQ::EnumBool zero(0), one(1);
    EXPECT_TRUE(zero < one);
    EXPECT_TRUE(one >= zero);
    EXPECT_TRUE(one > zero);
    EXPECT_TRUE(zero <= one);
    EXPECT_TRUE(zero != one);
    EXPECT_FALSE(zero == one);
    EXPECT_TRUE(VLQ::EnumBool("y") == VLQ::EnumBool::True);
    // Values of different enumerations compare by their numbers.
    EXPECT_TRUE(Colour("green") == one);
    // A default base holds -1, which sorts below every valid value.
    EXPECT_TRUE(VLQ::EnumBaseT() < zero);
}

TEST(EnumTest, NameIsReadThroughTheBase)
{
    const VLQ::EnumBool b("Yes");
    const VLQ::EnumBaseT& base = b;
    // Read through the base reference, the name still comes from EnumBool's table.
    EXPECT_STREQ(base.getName(), "true");
}
