/*
 * Checks Id: makeId gives "_N" or "_prefix_N", and assignNewId gives "_N", all drawn from one
 * counter shared by every thread. isGeneratedId tells such ids by their leading underscore.
 * makeTimeBasedId gives three groups of six digits, differing on each call, and logs when it
 * retries.
 */
#include "Id.h"

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"

namespace {

// Reads the digits after the last underscore, so "_task_7" gives 7.
unsigned long counterOf(const std::string& id)
{
    return std::stoul(id.substr(id.rfind('_') + 1));
}

} // namespace

TEST(Id, BothFormsShareOneCounter)
{
    // The counter is process-wide: check the steps, not the values.
    const std::string first = Id::makeId();
    // Other tests in the process may already have drawn ids, so the first one only sets the base n
    // and the checks below look at steps from it.
    ASSERT_TRUE(std::regex_match(first, std::regex("_[0-9]+"))) << first;
    const unsigned long n = counterOf(first);
    EXPECT_EQ(Id::makeId(), "_" + std::to_string(n + 1));
    EXPECT_EQ(Id::makeId("task"), "_task_" + std::to_string(n + 2));
    std::string assigned = "old";
    Id::assignNewId(assigned);
    EXPECT_EQ(assigned, "_" + std::to_string(n + 3));
}

// Four threads make 2000 ids each, alternating between the plain and the prefixed form. 8000
// distinct counters mean no number was handed out twice across threads or forms.
TEST(Id, IdsStayUniqueAcrossThreads)
{
    const int kThreads = 4;
    const int kEach = 2000;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                made[t].push_back(t % 2 ? Id::makeId("w") : Id::makeId());
            }
        });
    }
    std::set<unsigned long> counters;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread is joined before its vector is read, so its pushes are complete and visible
        // here.
        threads[t].join();
        for (const std::string& id : made[t]) {
            counters.insert(counterOf(id));
        }
    }
    EXPECT_EQ(counters.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(Id, GeneratedIdsBeginWithAnUnderscore)
{
    const struct {
        const char* text;
        bool generated;
    } cases[] = {{"", false}, {"x_1", false}, {"_", true}, {"_1", true}, {"_task_3", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(Id::isGeneratedId(c.text), c.generated) << c.text;
    }
}

TEST(Id, TimeBasedIdsFollowOneAnother)
{
    // Two hundred calls in a row must each fit the shape and differ from the one before. The
    // captured stderr must also show the retry message naming the last id made.
    const std::regex shape("[0-9]{6}_[0-9]{6}_[0-9]{6}");
    vlqtest::StderrCapture err;
    std::string previous = Id::makeTimeBasedId();
    for (int i = 0; i < 200; ++i) {
        const std::string next = Id::makeTimeBasedId();
        ASSERT_TRUE(std::regex_match(next, shape)) << next;
        ASSERT_NE(next, previous);
        previous = next;
    }
    const std::string log = err.text();
    EXPECT_NE(log.find("Id::makeTimeBasedId) Trying to generate a unique ID... '" + previous + "'?\n"),
              std::string::npos)
        << log.substr(0, 500);
}
