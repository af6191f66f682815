/*
 * Tests of VLQ::Task that drive its workers through RecordingTask, whose hooks count starts,
 * stops, timeouts and messages under a lock, and then read back the Task's state, queue size,
 * thread ids and the log text caught by StderrCapture. They cover both stop modes, sends refused
 * after a stop, in-order delivery with enqueue times, warnings for aged messages, how an exception
 * from each hook ends a worker, watchdog reporting, type names, and the ActivationFailure thrown
 * when no thread can be made. Every wait is bounded by kBound, so a hang fails a test instead of
 * blocking it.
 */
#include "Task.h"

#include <ace/OS_NS_sys_time.h>
#include <ace/Reactor.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "Exceptions.h"
#include "LogCapture.h"
#include "MThreadWakeup.h"
#include "TaskMsgQueue.h"
#include "TaskTestSupport.h"

namespace {

using nettest::Gate;
using nettest::numbered;
using nettest::pollUntil;
using nettest::RecordingTask;
using vlqtest::StderrCapture;

// A worker that only wakes when told to: its idle time is twice the bound of
// every wait, so a missed wake-up fails a test instead of passing late.
const ACE_Time_Value kLongIdle(2 * nettest::kBound.count());

// Counts occurrences that do not overlap, resuming just past each hit; for example "aaaa" searched
// for "aa" gives 2, not 3.
size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

size_t countMatches(const std::string& text, const std::regex& pattern)
{
    // The number of matches is the distance from the first match iterator to the end iterator.
    return std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator());
}

TEST(TaskTest, NeverStartedTaskStopsAtOnceAndLogsEveryStop)
{
    StderrCapture capture;
    // Held outside the block so the queue can still be read after the Task that made it is
    // destroyed.
    std::shared_ptr<VLQ::TaskMsgQueue> queue;
    {
        VLQ::Task task("Dormant", 1, ACE_Time_Value(1), {});
        queue = task.queue();
        EXPECT_EQ(task.state(), VLQ::Task::Running);
        EXPECT_EQ(task.typeNames(), std::vector<std::string>{"VLQ::Task"});

        // With no worker to join, stop returns at once, whichever mode is asked for.
        task.stop(true);
        EXPECT_EQ(task.state(), VLQ::Task::StoppingNow);
        task.stop(false); // a later draining stop turns "now" back into draining
        EXPECT_EQ(task.state(), VLQ::Task::Draining);
        EXPECT_TRUE(task.threadIds().empty());
    }
    // Read after the Task's destruction: the three expected INF lines are the two explicit stops
    // plus one more when the scope ends.
    const std::string text = capture.text();
    EXPECT_EQ(countOf(text, "INF"), 3u) << text;
    EXPECT_EQ(countOf(text, "Task::stop) Deactivating task 'Dormant'\n"), 3u) << text;
    EXPECT_STREQ(queue->type(), "unknown");
}

TEST(TaskTest, SendAfterStopIsDroppedAndALateWorkerRefusesToRun)
{
    StderrCapture capture;
    RecordingTask task("Late", 1, kLongIdle);
    // Queued before the stop, so it stays counted while both later sends, the wake-up included,
    // are dropped.
    task.send(numbered(1));
    EXPECT_EQ(task.queue()->size(), 1u);

    task.stop(false);
    task.send(numbered(2));
    task.send(QueuedMsg(std::make_shared<VLQ::MThreadWakeup>()));
    EXPECT_EQ(task.queue()->size(), 1u);

    // A worker started after the stop sees the Task shutting down and leaves without
    // onThreadStart, so the queued message is never handled.
    task.start();
    task.wait(); // the worker ends on its own
    EXPECT_EQ(task.starts, 0);
    EXPECT_TRUE(task.handled.empty());
    EXPECT_TRUE(task.threadIds().empty());
    EXPECT_EQ(task.queue()->size(), 1u);
    EXPECT_NE(capture.text().find("Task::svc) Attempting to start a Late thread while it is shutting down\n"),
              std::string::npos);
}

TEST(TaskTest, IdleWorkerCallsOnTimeoutWhileNothingComes)
{
    StderrCapture capture;
    {
        // A 20 ms idle time, so three timeouts come quickly with nothing sent.
        RecordingTask task("IdleTimeoutsTask", 1, ACE_Time_Value(0, 20000));
        task.setThreadName("IdleWorkerThreadName");
        // The name is cut to 15 characters: "IdleWorkerThreadName" becomes "IdleWorkerThrea".
        EXPECT_EQ(task.threadName(), "IdleWorkerThrea");
        task.start();
        ASSERT_TRUE(task.waitFor([&] { return task.timeouts >= 3; }));
        task.stop(true);

        EXPECT_EQ(task.starts, 1);
        EXPECT_EQ(task.stops, 1);
        EXPECT_TRUE(task.handled.empty());
        ASSERT_EQ(task.threadIds().size(), 1u);
    }
    const std::string text = capture.text();
    // One start line for the single worker, showing watchdog=no because no watchdog was given.
    const std::regex started(
        "INF \\(\\d+\\|\\d+\\|[^)]* Task::svc\\) Worker thread for task 'IdleTimeoutsTask' \\(IdleWorkerThrea\\): "
        "pthread id=\\d+ kernel tid=\\d+ watchdog=no\n");
    EXPECT_EQ(countMatches(text, started), 1u) << text;
    EXPECT_EQ(countOf(text, "Task::svc) Finishing worker thread for task 'IdleTimeoutsTask'\n"), 1u) << text;
}

TEST(TaskTest, DefaultThreadNameIsTheFirstFifteenCharactersOfTheName)
{
    VLQ::Task task("AVeryLongTaskNameIndeed", 1, ACE_Time_Value(1), {});
    EXPECT_EQ(task.threadName(), "AVeryLongTaskNa");
}

TEST(TaskTest, MessagesReachOnMessageInOrderWithTheirEnqueueTime)
{
    RecordingTask task("Ordered", 1, kLongIdle);
    task.start();
    const ACE_Time_Value before = ACE_OS::gettimeofday();
    const int count = 50;
    for (int i = 1; i <= count; ++i) {
        task.send(numbered(i));
    }
    task.send(QueuedMsg(std::make_shared<VLQ::MThreadWakeup>()));
    const ACE_Time_Value after = ACE_OS::gettimeofday();
    // count + 1 because the wake-up message reaches onMessage as well.
    ASSERT_TRUE(task.waitFor([&] { return task.handled.size() == count + 1; }));
    task.stop(true);

    // A single worker takes messages in the order they were sent.
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(task.handled[i], i + 1);
    }
    EXPECT_EQ(VLQ::messageTypeName(task.entries.back().message), "VLQ::MThreadWakeup");
    // Each enqueue time was stamped inside send, between the two clock readings.
    for (const auto& entry : task.entries) {
        EXPECT_GE(entry.enqueueTime, before);
        EXPECT_LE(entry.enqueueTime, after);
    }
}

TEST(TaskTest, BaseTaskLogsMessagesItDoesNotProcess)
{
    StderrCapture capture;
    VLQ::Task task("Plain", 1, kLongIdle, {});
    task.send(QueuedMsg(std::make_shared<VLQ::MThreadWakeup>()));
    task.start();
    // A worker that finds the Task already stopping refuses to run, so let
    // it begin first.
    ASSERT_TRUE(pollUntil([&] { return task.threadIds().size() == 1; }));
    task.stop(false); // drains the queue before it returns
    EXPECT_EQ(task.queue()->size(), 0u);
    EXPECT_NE(capture.text().find("Task::onMessage) Message 'VLQ::MThreadWakeup' not processed by default\n"),
              std::string::npos);
}

TEST(TaskTest, DrainingStopFinishesTheQueueAndStopNowLeavesIt)
{
    struct Case {
        bool now;
        std::vector<int> handled;
        size_t left;
    };
    // Draining handles all four queued messages and leaves none; stopping now ends after message 1
    // and leaves 2, 3 and 4. Message 5 is refused in both cases, so it appears in neither count.
    const Case cases[] = {
        {false, {1, 2, 3, 4}, 0},
        {true, {1}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now ? "stop now" : "stop draining");
        StderrCapture capture;
        Gate gate;
        RecordingTask task("Stopper", 1, kLongIdle);
        // Holds the worker inside message 1 until the gate opens, so messages 2 to 4 are still
        // queued when the stop begins.
        task.messageAction = [&](const QueuedMsg& entry) {
            if (nettest::numberOf(entry) == 1) {
                gate.pass();
            }
        };
        task.start();
        task.send(numbered(1));
        ASSERT_TRUE(task.waitFor([&] { return task.handled.size() == 1; }));
        // The worker is held inside message 1 while the rest queue up.
        task.send(numbered(2));
        task.send(numbered(3));
        task.send(numbered(4));

        // On its own thread because stop blocks until the worker ends, and the worker stays held
        // until the gate opens below.
        std::thread stopper([&] { task.stop(c.now); });
        // Polled because nothing signals the change of state.
        ASSERT_TRUE(pollUntil([&] { return task.state() != VLQ::Task::Running; }));
        task.send(numbered(5)); // refused: the Task is stopping
        gate.open();
        stopper.join();

        EXPECT_EQ(task.handled, c.handled);
        EXPECT_EQ(task.queue()->size(), c.left);
        EXPECT_EQ(task.stops, 1);
        EXPECT_EQ(countOf(capture.text(), "Finishing worker thread for task 'Stopper'"), 1u);
    }
}

// True once the kernel thread sleeps (state "S" in its stat line).
bool isSleeping(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name field sits in parentheses and may itself hold ')' or spaces, so the state letter is
    // found after the last ')': in "12 (a) b) S 1", rfind lands on ") S".
    const size_t name = stat.rfind(')'); // the thread name may hold anything
    return name != std::string::npos && stat.compare(name, 3, ") S") == 0;
}

// A worker waiting on the empty queue is woken by a draining stop, finds
// nothing, calls onTimeout once and ends: it neither sleeps through its idle
// time nor leaves without that call.
TEST(TaskTest, DrainingStopWakesAnIdleWorkerForOneTimeout)
{
    RecordingTask task("Sleeper", 1, kLongIdle);
    std::atomic<pid_t> tid{0};
    // The kernel tid is known only inside the worker, so onThreadStart records it.
    task.startAction = [&] { tid = static_cast<pid_t>(::syscall(SYS_gettid)); };
    task.start();
    ASSERT_TRUE(task.waitFor([&] { return task.starts == 1; }));
    // After onThreadStart the worker's only sleep is the wait for a message;
    // a sleep that lasts rules out a passing lock.
    int asleep = 0;
    // Needs 20 polls in a row that find the thread asleep; any poll that does not resets the run
    // to 0.
    ASSERT_TRUE(pollUntil([&] { return (asleep = isSleeping(tid) ? asleep + 1 : 0) == 20; }));
    // Run on another thread so the stop's duration can be bounded; kLongIdle is twice kBound, so a
    // worker that is never woken would miss this deadline.
    auto stopped = std::async(std::launch::async, [&] { task.stop(false); });
    ASSERT_EQ(stopped.wait_for(nettest::kBound), std::future_status::ready);
    EXPECT_EQ(task.stops, 1);
    EXPECT_EQ(task.timeouts, 1);
    // The single timeout happened while the state was Draining, which shows it came from the
    // stop's wake-up.
    EXPECT_EQ(task.drainingTimeouts, 1);
}

// stop's wake-up races with a worker that is just going back to wait after a
// message; whatever the order, the worker must not sleep through its idle time.
TEST(TaskTest, StopNeverWaitsForTheIdleTime)
{
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        RecordingTask task("Racer", 1, kLongIdle);
        task.start();
        task.send(numbered(round));
        ASSERT_TRUE(task.waitFor([&] { return task.handled.size() == 1; }));
        // Even rounds stop now and odd rounds drain, so both modes meet the race.
        auto stopped = std::async(std::launch::async, [&] { task.stop(round % 2 == 0); });
        ASSERT_EQ(stopped.wait_for(nettest::kBound), std::future_status::ready);
        EXPECT_EQ(task.stops, 1);
    }
}

TEST(TaskTest, EveryMessageGoesToExactlyOneOfSeveralWorkers)
{
    RecordingTask task("Crowd", 3, kLongIdle);
    task.start();
    // All three must be running before the stop, since a worker that starts late refuses to run.
    ASSERT_TRUE(task.waitFor([&] { return task.starts == 3; }));
    const int count = 300;
    for (int i = 0; i < count; ++i) {
        task.send(numbered(i));
    }
    task.stop(false);

    const std::vector<pthread_t> ids = task.threadIds();
    // Three distinct pthread ids, one for each worker.
    EXPECT_EQ(std::set<pthread_t>(ids.begin(), ids.end()).size(), 3u);
    std::vector<int> seen = task.handled;
    std::sort(seen.begin(), seen.end());
    // After sorting, handled must equal 0 to 299 exactly, so no message was lost or handled twice.
    ASSERT_EQ(seen.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_EQ(task.stops, 3);
}

TEST(TaskTest, OldMessagesAreReportedAtMostTwentyFiveTimes)
{
    StderrCapture capture;
    RecordingTask task("Ager", 1, kLongIdle);
    const ACE_Time_Value now = ACE_OS::gettimeofday();
    const ACE_Time_Value deadline = now + ACE_Time_Value(60);
    // One fresh message, then 26 that have waited six seconds already.
    ASSERT_EQ(task.queue()->update(QueuedMsg(std::make_shared<nettest::NumberedMsg>(0), now), deadline), 1);
    for (int i = 1; i <= 26; ++i) {
        const QueuedMsg old(std::make_shared<nettest::NumberedMsg>(i), now - ACE_Time_Value(6));
        ASSERT_EQ(task.queue()->update(old, deadline), 1);
    }
    task.start();
    ASSERT_TRUE(task.waitFor([&] { return task.handled.size() == 27; }));
    task.stop(true);

    const std::string text = capture.text();
    const std::regex warning("ERR \\([^)]* Task::iterate\\) Thread Ager\\(\\d+\\): message nettest::NumberedMsg "
                             "\\(id=\\) spent \\d+ seconds in task queue with \\d+ messages\n");
    // 26 old messages but only 25 warnings: the reports stop at 25.
    EXPECT_EQ(countMatches(text, warning), 25u) << text;
    // 27 were queued; once messages 0 and 1 have been taken, 25 remain, the count the first
    // warning reports.
    const std::regex first("Thread Ager\\(\\d+\\): message nettest::NumberedMsg \\(id=\\) spent \\d+ seconds in "
                           "task queue with 25 messages\n");
    EXPECT_EQ(countMatches(text, first), 1u) << text;
}

// Which hook throws what, and what the worker then writes.
enum class Hook { Start, Message, Timeout };

struct ThrowCase {
    const char* title;
    Hook hook;
    // Run from whichever hook the case names.
    std::function<void()> thrower;
    std::string line;  // a regex for the ERR line
    bool endsReactor;  // only exceptions out of svc end the event loop
};

TEST(TaskTest, ExceptionFromAHookEndsOnlyThatWorker)
{
    const ThrowCase cases[] = {
        {"onMessage std", Hook::Message, [] { throw std::runtime_error("boom"); },
         "ERR \\([^)]* Task::iterate\\) Thread Thrower\\(\\d+\\): Exception: boom\n", false},
        {"onMessage other", Hook::Message, [] { throw 42; },
         "ERR \\([^)]* Task::iterate\\) Thread Thrower\\(\\d+\\): Unexpected exception: [^\n]+\n", false},
        {"onTimeout std", Hook::Timeout, [] { throw std::logic_error("late"); },
         "Task::iterate\\) Thread Thrower\\(\\d+\\): Exception: late\n", false},
        {"onThreadStart abort", Hook::Start,
         [] { throw VLQ::AbortApp("f.cpp", 1, "Test::start", "Parameter error"); },
         "ERR \\([^)]* Task::svc\\) Shutting the service down for task 'Thrower' because of abort exception "
         "Parameter error\n(?!\t)", // the message alone, not the long text
         true},
        {"onThreadStart std", Hook::Start, [] { throw std::runtime_error("no start"); },
         "Task::svc\\) Shutting the service down down task 'Thrower' because of std exception: no start\n", true},
        {"onThreadStart other", Hook::Start, [] { throw "text"; },
         "Task::svc\\) Shutting down because of unexpected exception\n", true},
    };
    ACE_Reactor* reactor = ACE_Reactor::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A case that throws from onThreadStart ends the singleton reactor's loop, and that flag
        // would otherwise carry into the next case.
        reactor->reset_reactor_event_loop();
        StderrCapture capture;
        // A short idle time only where onTimeout must fire for the case to throw.
        RecordingTask task("Thrower", 1, c.hook == Hook::Timeout ? ACE_Time_Value(0, 10000) : kLongIdle);
        switch (c.hook) {
        case Hook::Start: task.startAction = c.thrower; break;
        case Hook::Message: task.messageAction = [&](const QueuedMsg&) { c.thrower(); }; break;
        case Hook::Timeout: task.timeoutAction = c.thrower; break;
        }
        task.start();
        if (c.hook == Hook::Message) {
            task.send(numbered(1));
        }
        // The thrown exception ends the worker, so wait returns with no stop called.
        task.wait(); // the worker ends without a stop
        EXPECT_EQ(task.state(), VLQ::Task::Running);
        EXPECT_EQ(task.starts, 1);
        // An exception out of onThreadStart skips onThreadStop; one from onMessage or onTimeout
        // still reaches it.
        EXPECT_EQ(task.stops, c.endsReactor ? 0 : 1);

        // Nothing takes messages any more.
        task.send(numbered(2));
        // With its only worker gone, message 2 stays queued.
        EXPECT_EQ(task.queue()->size(), 1u);
        // At most message 1, which is handled only in the onMessage cases.
        EXPECT_LE(task.handled.size(), 1u);

        const std::string text = capture.text();
        EXPECT_EQ(countMatches(text, std::regex(c.line)), 1u) << text;
        EXPECT_EQ(reactor->reactor_event_loop_done(), c.endsReactor ? 1 : 0);
    }
    // Leaves the reactor's loop usable for the tests that follow.
    reactor->reset_reactor_event_loop();
}

// Records every call under its own mutex. beatCount gives a locked read while the worker runs; the
// public fields are read only after the worker has finished.
class FakeWatchdog : public TaskWatchdog {
public:
    int registerThread(const std::string& taskName, const ACE_Time_Value& interval, pid_t kernelTid) override
    {
        std::lock_guard<std::mutex> lock(m_);
        registered.push_back(taskName);
        this->interval = interval;
        tid = kernelTid;
        return 0;
    }
    void threadFinished() override
    {
        std::lock_guard<std::mutex> lock(m_);
        ++finished;
    }
    void heartbeat(const ACE_Time_Value& now) override
    {
        std::lock_guard<std::mutex> lock(m_);
        ++beats;
        last = now;
    }
    int beatCount()
    {
        std::lock_guard<std::mutex> lock(m_);
        return beats;
    }

    std::vector<std::string> registered;
    ACE_Time_Value interval;
    pid_t tid = 0;
    int finished = 0;
    int beats = 0;
    ACE_Time_Value last;

private:
    std::mutex m_;
};

TEST(TaskTest, WorkerReportsToALiveWatchdog)
{
    auto watchdog = std::make_shared<FakeWatchdog>();
    StderrCapture capture;
    {
        // A 10 ms idle time keeps the worker looping while the test waits for heartbeats.
        RecordingTask task("Watched", 1, ACE_Time_Value(0, 10000));
        // The interval is expected back unchanged from registerThread.
        task.setWatchdog(watchdog, ACE_Time_Value(42));
        task.start();
        ASSERT_TRUE(pollUntil([&] { return watchdog->beatCount() >= 3; }));
        task.stop(true);
        const int beats = watchdog->beatCount();
        // Called directly after the stop; the test expects it to reach the watchdog as one more
        // beat carrying the given time.
        task.heartbeat(ACE_Time_Value(1234));
        // Read without the lock because no worker is left running.
        EXPECT_EQ(watchdog->beats, beats + 1);
        EXPECT_EQ(watchdog->last, ACE_Time_Value(1234));
    }
    EXPECT_EQ(watchdog->registered, std::vector<std::string>{"Watched"});
    EXPECT_EQ(watchdog->interval, ACE_Time_Value(42));
    EXPECT_GT(watchdog->tid, 0);
    // Exactly one finish, matching the single worker.
    EXPECT_EQ(watchdog->finished, 1);
    EXPECT_NE(capture.text().find("watchdog=yes\n"), std::string::npos);
}

TEST(TaskTest, TypeNamesGrowButRefuseNull)
{
    StderrCapture capture;
    VLQ::Task task("Typed", 1, ACE_Time_Value(1), {});
    task.myTypeIs("Typed::Task");
    // A null name is logged and not added, so the list keeps two entries.
    task.myTypeIs(nullptr);
    EXPECT_EQ(task.typeNames(), (std::vector<std::string>{"VLQ::Task", "Typed::Task"}));
    // typeName stays the first entry whatever is added later.
    EXPECT_STREQ(task.typeName(), "VLQ::Task");
    EXPECT_NE(capture.text().find("DBG ("), std::string::npos);
    EXPECT_NE(capture.text().find("IMsgSink::myTypeIs) Whoa, NULL argument!\n"), std::string::npos);
}

// A worker thread that cannot be created: the process may not start another
// thread (done in a child process, which alone is limited).
TEST(TaskTest, StartThrowsActivationFailureWhenNoThreadCanBeCreated)
{
    // Forked, so the thread limit binds only the child and not the rest of the test run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 10 means start did not throw; 11 to 13 show which later step failed.
        int status = 10;
        // Root is exempt from RLIMIT_NPROC, so the child first switches to a different uid.
        if (::getuid() == 0 && ::setuid(65534) != 0) {
            ::_exit(11);
        }
        // A limit of zero processes for the user leaves start no way to create a thread.
        const struct rlimit none = {0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) {
            ::_exit(12);
        }
        VLQ::Task task("Unborn", 1, ACE_Time_Value(1), {});
        try {
            task.start();
        } catch (const VLQ::ActivationFailure& e) {
            // The exception must name this Task and carry the expected method, file and message.
            const bool right = e.task() == &task && std::string(e.getMethod()) == "Task::Task" &&
                               std::string(e.getFile()) == "cpp/src/common/net/Task" &&
                               std::string(e.getMessage()) == "Failed to activate Task thread";
            status = right ? 0 : 13;
        }
        ::_exit(status);
    }
    int status = 0;
    // Only exit status 0 shows that the child saw the right exception.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
