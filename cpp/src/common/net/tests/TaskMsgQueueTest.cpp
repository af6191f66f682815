/*
 * Drives TaskMsgQueue through its bounded capacity and its absolute deadlines. While the queue is
 * full, update blocks, then returns 1 once the entry is queued, or 0 with errno ETIME at the
 * deadline. receive hands entries out in order. On a timeout it returns an entry with a null
 * message and ETIME; after a wakeup, or for a stopping task, it returns one with ENOMSG. put
 * stamps the enqueue time on the caller's entry, IMsgSink::sendTo goes through a weak pointer, and
 * type() names the owning Task while that Task lives.
 */
#include "TaskMsgQueue.h"

#include <ace/OS_NS_sys_time.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

#include "Task.h"
#include "TaskTestSupport.h"

namespace {

using nettest::numbered;
using nettest::numberOf;
using VLQ::TaskMsgQueue;

// update and receive take absolute deadlines, so a wait of 0.02 s becomes the current time plus
// that delta.
ACE_Time_Value fromNow(double seconds)
{
    ACE_Time_Value delta;
    delta.set(seconds);
    return ACE_OS::gettimeofday() + delta;
}

// Gives a test the queue's not-full condition, to wake producers while the
// queue is still full (as a spurious wake-up, or a rival producer, would).
class ExposedQueue : public TaskMsgQueue {
public:
    using TaskMsgQueue::TaskMsgQueue;
    // Wakes blocked producers without freeing a slot.
    void wakeProducers() { notFull_.broadcast(); }
};

// errno is per thread, so the producer thread copies its value here before the main thread reads
// it.
struct Outcome {
    int result;
    int error;
};

TEST(TaskMsgQueueTest, KeepsOrderAndReportsEmptyAndFull)
{
    TaskMsgQueue queue(nullptr, 2);
    EXPECT_EQ(queue.update(numbered(1), fromNow(1)), 1);
    EXPECT_EQ(queue.update(numbered(2), fromNow(1)), 1);

    errno = 0;
    // Capacity 2 is reached, so the third update waits 0.02 s and gives up with ETIME, and the
    // size stays at 2.
    EXPECT_EQ(queue.update(numbered(3), fromNow(0.02)), 0);
    EXPECT_EQ(errno, ETIME);
    EXPECT_EQ(queue.size(), 2u);

    EXPECT_EQ(numberOf(queue.receive(fromNow(1))), 1);
    EXPECT_EQ(numberOf(queue.receive(fromNow(1))), 2);
    EXPECT_EQ(queue.size(), 0u);

    errno = 0;
    const QueuedMsg none = queue.receive(fromNow(0.02));
    EXPECT_EQ(none.message, nullptr);
    EXPECT_EQ(errno, ETIME);

    // A deadline already past does not wait at all.
    errno = 0;
    EXPECT_EQ(queue.receive(ACE_OS::gettimeofday()).message, nullptr);
    EXPECT_EQ(errno, ETIME);
}

TEST(TaskMsgQueueTest, BlockedProducerGoesOnWhenRoomAppears)
{
    TaskMsgQueue queue(nullptr, 1);
    ASSERT_EQ(queue.update(numbered(1), fromNow(1)), 1);

    // The producer blocks on the full one-slot queue until the receive below frees that slot.
    auto producer = std::async(std::launch::async, [&] { return queue.update(numbered(2), fromNow(60)); });
    EXPECT_EQ(numberOf(queue.receive(fromNow(1))), 1);
    EXPECT_EQ(producer.get(), 1);
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(numberOf(queue.receive(fromNow(1))), 2);
}

TEST(TaskMsgQueueTest, WakeUpWithoutRoomNeverOverfillsTheQueue)
{
    ExposedQueue queue(nullptr, 1);
    ASSERT_EQ(queue.update(numbered(1), fromNow(1)), 1);

    std::atomic<bool> done{false};
    auto producer = std::async(std::launch::async, [&] {
        const int result = queue.update(numbered(2), fromNow(0.3));
        Outcome outcome{result, errno};
        done = true;
        return outcome;
    });
    // Keep waking the producer until its deadline has passed; the queue
    // stays full all along.
    while (!done) {
        queue.wakeProducers();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const Outcome outcome = producer.get();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.error, ETIME);
    EXPECT_EQ(queue.size(), 1u);
}

TEST(TaskMsgQueueTest, WakeupReleasesAWaitingReceiverEmptyHanded)
{
    TaskMsgQueue queue(nullptr, 10);
    std::atomic<bool> done{false};
    auto receiver = std::async(std::launch::async, [&] {
        const QueuedMsg entry = queue.receive(fromNow(60));
        const int error = errno;
        done = true;
        return std::make_pair(entry, error);
    });
    // wakeup is repeated until the receiver returns, because an earlier call may land before the
    // receiver is waiting.
    while (!done) {
        queue.wakeup();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto [entry, error] = receiver.get();
    EXPECT_EQ(entry.message, nullptr);
    EXPECT_EQ(error, ENOMSG);
}

TEST(TaskMsgQueueTest, PutStampsTheEntryAndSendToNeedsALiveSink)
{
    auto queue = std::make_shared<TaskMsgQueue>(nullptr, 10);
    QueuedMsg entry = numbered(7);
    const ACE_Time_Value before = ACE_OS::gettimeofday();
    // put writes the stamp into the entry passed in. The stamp lies between the two clock readings
    // around the call, and receive gives the same stamp back.
    EXPECT_EQ(queue->put(entry), 1);
    const ACE_Time_Value after = ACE_OS::gettimeofday();
    EXPECT_GE(entry.enqueueTime, before);
    EXPECT_LE(entry.enqueueTime, after);

    const QueuedMsg queued = queue->receive(fromNow(1));
    EXPECT_EQ(numberOf(queued), 7);
    EXPECT_EQ(queued.enqueueTime, entry.enqueueTime);

    std::weak_ptr<VLQ::IMsgSink> sink = queue;
    // While the queue is alive, sendTo queues the message with a stamp and returns 1. After reset
    // the weak pointer has expired, and sendTo returns 0.
    EXPECT_EQ(VLQ::IMsgSink::sendTo(numbered(8), sink), 1);
    EXPECT_EQ(queue->size(), 1u);
    EXPECT_NE(queue->receive(fromNow(1)).enqueueTime, ACE_Time_Value::zero);

    queue.reset();
    EXPECT_EQ(VLQ::IMsgSink::sendTo(numbered(9), sink), 0);
}

TEST(TaskMsgQueueTest, ReceiverOfAStoppingTaskDoesNotWait)
{
    VLQ::Task task("Stopped", 1, ACE_Time_Value(1), {});
    auto queue = task.queue();
    // The task is stopped before any receive. receive then returns at once with ENOMSG instead of
    // waiting out its deadline.
    task.stop(false);
    // A wait here would outlast the bound below by far.
    auto receiver = std::async(std::launch::async, [&] {
        const QueuedMsg entry = queue->receive(fromNow(2.0 * nettest::kBound.count()));
        return std::make_pair(entry, errno);
    });
    ASSERT_EQ(receiver.wait_for(nettest::kBound), std::future_status::ready);
    const auto [entry, error] = receiver.get();
    EXPECT_EQ(entry.message, nullptr);
    EXPECT_EQ(error, ENOMSG);

    // What is queued is still handed out.
    ASSERT_EQ(queue->update(numbered(1), fromNow(1)), 1);
    EXPECT_EQ(numberOf(queue->receive(fromNow(1))), 1);
}

TEST(TaskMsgQueueTest, TypeNamesTheOwnerUntilItIsGone)
{
    std::shared_ptr<TaskMsgQueue> queue;
    {
        VLQ::Task task("Owner", 1, ACE_Time_Value(1), {});
        // The queue is shared, so it outlives the task. Once the task is gone, type() reports
        // "unknown", as it does for a queue built with no owner.
        queue = task.queue();
        EXPECT_STREQ(queue->type(), "VLQ::Task");
    }
    EXPECT_STREQ(queue->type(), "unknown");
    EXPECT_STREQ(TaskMsgQueue(nullptr, 1).type(), "unknown");
}

} // namespace
