#pragma once
// EnumBool: the true/false enumeration (0 "false", 1 "true") with a forgiving
// parser: false/False/FALSE/no/No/NO/N/n/0 and true/True/TRUE/yes/Yes/YES/Y/y/1
// are understood, anything else (other case mixtures, blanks) is invalid.
// EnumBool::True and EnumBool::False are constant-initialised, so they can be
// used from any other static initialiser.
#include "Enum.h"

namespace VLQ {

namespace nsEnumBool {
inline constexpr Num2Str boolNum2Str[2] = {{0, "false"}, {1, "true"}};
}

class EnumBool : public Enum<nsEnumBool::boolNum2Str, 2> {
public:
    static const EnumBool True;
    static const EnumBool False;

    constexpr EnumBool() = default;
    // 0 for 0, 1 for 1, else invalid.
    constexpr explicit EnumBool(int v) : Enum(v) {}
    explicit EnumBool(const char* text) { parse(text); }

    // Sets the value from the text (invalid for a null or unknown text).
    void parse(const char* text);
};

} // namespace VLQ
