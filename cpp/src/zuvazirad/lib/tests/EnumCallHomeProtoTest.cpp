/*
 * Table-driven tests of EnumCallHomeProto built from a number, from a name, or by the default
 * constructor, each checking the value, the name and the two flags. Numbers outside 0 to 2 give
 * the value -1, named "error". Only 1, "TCP", counts as a protocol. Name lookup must match
 * exactly, and empty or null text gives -1. The constants Invalid, Tcp and Count hold 0, 1 and 2.
 */
#include <gtest/gtest.h>

#include <string>

#include "EnumCallHomeProto.h"

namespace {

TEST(EnumCallHomeProtoTest, NumbersOutsideTheTableAreInvalidAndNamedError)
{
    struct Case {
        int number;
        int value;
        const char* name;
        bool protocol;
    };
    const Case cases[] = {
        {-1, -1, "error", false}, {0, 0, "invalid", false}, {1, 1, "TCP", true},
        {2, 2, "count", false},   {3, -1, "error", false},  {7, -1, "error", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const EnumCallHomeProto proto(c.number);
        EXPECT_EQ(proto.getValue(), c.value);
        EXPECT_STREQ(proto.getName(), c.name);
        // isInvalid reports the -1 "error" value, not the entry named "invalid": for number 0 it
        // is false.
        EXPECT_EQ(proto.isInvalid(), c.value == -1);
        EXPECT_EQ(proto.isProtocol(), c.protocol);
    }
}

TEST(EnumCallHomeProtoTest, NamesMatchExactlyAndCaseSensitively)
{
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"TCP", 1}, {"invalid", 0}, {"count", 2}, {"tcp", -1}, {"Tcp", -1}, {"TCP ", -1}, {"", -1}, {nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
        EXPECT_EQ(EnumCallHomeProto(c.text).getValue(), c.value);
    }
}

TEST(EnumCallHomeProtoTest, ConstantsBoundTheProtocols)
{
    EXPECT_EQ(EnumCallHomeProto::Invalid.getValue(), 0);
    EXPECT_EQ(EnumCallHomeProto::Tcp.getValue(), 1);
    EXPECT_EQ(EnumCallHomeProto::Count.getValue(), 2);
    // A default-built value is -1, the same as an unknown number, not Invalid's 0.
    EXPECT_EQ(EnumCallHomeProto().getValue(), -1);
    EXPECT_TRUE(EnumCallHomeProto::Tcp == EnumCallHomeProto("TCP"));
}

} // namespace
