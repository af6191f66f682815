/*
 * Checks CheckedGuard against a counting fake mutex. The guard takes the lock on construction and
 * releases it at scope end. A refused acquire throws VLQ::LogicError, which names the lock and
 * carries the file, line and method given to the guard.
 */
#include "CheckedGuard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A lock that can be told to refuse, as a broken mutex would.
struct FakeMutex {
    bool refuse = false;
    int held = 0;
    int acquire() { return refuse ? -1 : (++held, 0); }
    int tryacquire() { return acquire(); }
    int release() { return --held, 0; }
};

TEST(CheckedGuardTest, HoldsTheLockForItsLifetime)
{
    FakeMutex mutex;
    {
        VLQ::CheckedGuard<FakeMutex> lock(mutex, "cpp/src/common/net/Task", 1, "Task::addThreadId", "mx_threadIds_");
        EXPECT_EQ(mutex.held, 1);
    }
    EXPECT_EQ(mutex.held, 0);
}

TEST(CheckedGuardTest, LockThatCannotBeTakenThrowsLogicErrorWithItsName)
{
    FakeMutex mutex;
    mutex.refuse = true;
    try {
        VLQ::CheckedGuard<FakeMutex> lock(mutex, "cpp/src/common/net/TaskMsgQueue", 42, "TaskMsgQueue::update",
                                          "mutex_");
        FAIL() << "no exception";
    } catch (const VLQ::LogicError& e) {
        EXPECT_STREQ(e.what(), "Failed to acquire lock mutex_");
        EXPECT_STREQ(e.getFile(), "cpp/src/common/net/TaskMsgQueue");
        EXPECT_EQ(e.getLine(), 42u);
        EXPECT_STREQ(e.getMethod(), "TaskMsgQueue::update");
    }
    // A refused lock is never released, so the count stays at 0 rather than -1.
    EXPECT_EQ(mutex.held, 0);
}

} // namespace
