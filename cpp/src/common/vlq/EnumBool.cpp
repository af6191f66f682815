/*
 * Defines the two constants and the word-list parser. parse clears the value, then sets the
 * table's false or true number when the text exactly equals one of the listed words.
 */
#include "EnumBool.h"

#include <cstring>

namespace VLQ {

const EnumBool EnumBool::True(1);
const EnumBool EnumBool::False(0);

namespace {

const char* const kFalseWords[] = {"false", "False", "FALSE", "no", "No", "NO", "N", "n", "0"};
const char* const kTrueWords[] = {"true", "True", "TRUE", "yes", "Yes", "YES", "Y", "y", "1"};

template <size_t N>
bool isOneOf(const char* text, const char* const (&words)[N])
{
    for (const char* word : words) {
        if (std::strcmp(text, word) == 0)
            return true;
    }
    return false;
}

} // namespace

void EnumBool::parse(const char* text)
{
    // Resetting first means an unknown or null text leaves no earlier value behind.
    value_ = kInvalid;
    if (text == nullptr)
        return;
    if (isOneOf(text, kFalseWords))
        value_ = nsEnumBool::boolNum2Str[0].number;
    else if (isOneOf(text, kTrueWords))
        value_ = nsEnumBool::boolNum2Str[1].number;
}

} // namespace VLQ
