/*
 * Table lookups for Enum<table, count>: a value's name by row index, and a name's number by a
 * linear scan; the base class itself always names its value "error".
 */
#include "Enum.h"

#include <cstring>

namespace VLQ {

namespace {
const char* const kErrorName = "error";
}

bool EnumBaseT::isInvalid() const
{
    return value_ == kInvalid;
}

const char* EnumBaseT::getName() const
{
    return kErrorName;
}

bool EnumBaseT::isError() const
{
    return value_ == kInvalid;
}

const char* EnumBaseT::nameIn(const Num2Str* table, int count, int value)
{
    return value >= 0 && value < count ? table[value].name : kErrorName;
}

int EnumBaseT::numberOf(const Num2Str* table, int count, const char* text)
{
    if (text == nullptr)
        return kInvalid;
    for (int i = 0; i < count; ++i) {
        // This is an exact, case-sensitive strcmp, and the row's own number is returned; the first
        // matching row wins.
        if (std::strcmp(table[i].name, text) == 0)
            return table[i].number;
    }
    return kInvalid;
}

} // namespace VLQ
