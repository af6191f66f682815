/*
 * Checks how type names reach the log. demangle turns mangled names into readable ones and passes
 * through what it cannot read. messageTypeName names a message held by shared pointer or by
 * reference, and writes "null" for an empty pointer. Each MessageBase traces its construction and
 * destruction once per class level, and only while the trace priority is enabled.
 */
#include "MessageBase.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <string>
#include <typeinfo>

#include "Demangle.h"
#include "LogCapture.h"
#include "LogUtil.h"
#include "MThreadWakeup.h"
#include "TaskTestSupport.h"

namespace {

using vlqtest::LogStateGuard;
using vlqtest::StderrCapture;

TEST(MessageTest, DemangleAndMessageTypeNames)
{
    struct Case {
        const char* mangled;
        std::string expected;
    };
    // A leading '*' is dropped when the rest demangles. An input that cannot be read comes back
    // unchanged, with or without the '*'.
    const Case cases[] = {
        {"N3VLQ13MThreadWakeupE", "VLQ::MThreadWakeup"},
        {"*N3VLQ4TaskE", "VLQ::Task"},
        {"i", "int"},
        {"not a type name", "not a type name"},
        {"*not mangled", "*not mangled"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLQ::demangle(c.mangled), c.expected) << c.mangled;
    }
    EXPECT_EQ(VLQ::demangle(nullptr), "");

    std::shared_ptr<VLQ::MessageBase> wakeup = std::make_shared<VLQ::MThreadWakeup>();
    EXPECT_EQ(VLQ::messageTypeName(wakeup), "VLQ::MThreadWakeup");
    EXPECT_EQ(VLQ::messageTypeName(*wakeup), "VLQ::MThreadWakeup");
    EXPECT_EQ(VLQ::messageTypeName(std::make_shared<nettest::NumberedMsg>(1)), "nettest::NumberedMsg");
    EXPECT_EQ(VLQ::messageTypeName(std::shared_ptr<VLQ::MessageBase>()), "null");
    EXPECT_EQ(wakeup->id(), "");
}

TEST(MessageTest, WakeupIsTracedOncePerClassAtBirthAndDeath)
{
    LogStateGuard state;
    StderrCapture capture;
    const void* address = nullptr;
    {
        VLQ::MThreadWakeup wakeup;
        address = &wakeup;
    }
    const std::string text = capture.text();

    // The address is formatted with %p so that it matches how the trace prints the object's
    // address.
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", address);
    const std::string p = pointer;
    const std::string expected[] = {
        "MessageBase::msgInit) VLQ::MessageBase:  " + p + "\n",
        "MessageBase::msgInit) VLQ::MThreadWakeup:  " + p + "\n",
        "MessageBase::msgEnd) VLQ::MThreadWakeup:  " + p + "\n",
        "MessageBase::msgEnd) VLQ::MessageBase:  " + p + "\n",
    };
    size_t from = 0;
    for (const auto& line : expected) {
        const size_t at = text.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing in order: " << line << "in:\n" << text;
        // The text from the previous newline on must start with the "TRC " tag.
        EXPECT_EQ(text.compare(text.rfind('\n', at) + 1, 4, "TRC "), 0) << text;
        from = at + line.size();
    }
    // There are four lines in all: base then derived on construction, and derived then base on
    // destruction.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
}

TEST(MessageTest, NoTraceWhenTraceIsMasked)
{
    LogStateGuard state;
    // With trace left out of the masks, construction and destruction write nothing.
    LogStateGuard::setMasks(LogUtil::ERR | LogUtil::INF | LogUtil::DBG);
    StderrCapture capture;
    { VLQ::MThreadWakeup wakeup; }
    EXPECT_EQ(capture.text(), "");
}

} // namespace
