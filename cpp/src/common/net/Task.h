#pragma once
// VLQ::Task: a named active object. It owns a VLQ::TaskMsgQueue and, once
// started, a number of worker threads that take one message at a time from
// that queue and hand it to onMessage; a worker that gets no message within
// the idle time calls onTimeout instead. A worker ends when the Task is
// stopped or when a hook throws (the exception is logged; the other workers
// go on).
//
// State: Running until stop; stop(false) drains (the workers finish what is
// queued, then end), stop(true) ends each worker after its current step.
// Either way the Task never runs again: send drops messages from then on and
// a worker that has not begun its loop by then refuses to run (so a stop
// right after start may leave the queue as it is).
//
// The destructor stops the workers and joins them before the Task's members
// go; a derived Task whose hooks use its own members must call stop in its
// own destructor first.
//
// Any thread may call send and stop; setThreadName, setWatchdog and
// myTypeIs are for set-up before start.
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Task_T.h>
#include <ace/Time_Value.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QueuedMsg.h"
#include "TaskWatchdog.h"

namespace VLQ {

class TaskMsgQueue;

class Task : public ACE_Task<ACE_MT_SYNCH, ACE_System_Time_Policy> {
public:
    enum State : int { Running = 0, Draining = 1, StoppingNow = 2 };

    static constexpr int kDefaultWatchdogSeconds = 300;
    // Messages that waited longer than this are reported, at most
    // kMaxAgeWarnings times per Task.
    static constexpr int kQueueAgeLimitSeconds = 5;
    static constexpr int kMaxAgeWarnings = 25;
    static constexpr uint64_t kQueueMaxSize = 4294967295ULL;

    // Starts no thread.
    Task(const std::string& name, int threadCount, const ACE_Time_Value& idleTime,
         const std::weak_ptr<TaskWatchdog>& watchdog,
         const ACE_Time_Value& watchdogInterval = ACE_Time_Value(kDefaultWatchdogSeconds));
    ~Task() override;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Starts the workers; throws VLQ::ActivationFailure when they cannot be
    // started (the Task stays usable and destroyable).
    void start();
    // Queues a copy of the entry, stamped with now, unless the Task is
    // stopping; a full queue that stays full drops it.
    void send(const QueuedMsg& entry);
    // Logs "Deactivating task", sets the state, wakes waiting workers and
    // waits until every worker has ended. Never throws.
    void stop(bool now);

    const std::string& taskName() const { return name_; }
    State state() const { return static_cast<State>(state_.load()); }
    // The queue, for those that keep a (weak) reference to it.
    std::shared_ptr<TaskMsgQueue> queue() const { return queue_; }

    // The workers' thread name: at most 15 characters; by default the first
    // 15 characters of the Task's name.
    void setThreadName(const std::string& name);
    std::string threadName() const;

    void setWatchdog(const std::weak_ptr<TaskWatchdog>& watchdog, const ACE_Time_Value& interval);
    void heartbeat();
    void heartbeat(const ACE_Time_Value& now);

    // Records a worker's thread; ignored once the Task is stopping.
    void addThreadId(pthread_t id);
    std::vector<pthread_t> threadIds();

    // Names the Task is known by ("VLQ::Task" first); null is refused.
    void myTypeIs(const char* typeName);
    const std::vector<std::string>& typeNames() const { return typeNames_; }

    // The worker body.
    int svc() override;

    // Hooks, called on the worker threads.
    virtual void onThreadStart();
    virtual void onThreadStop();
    virtual void onMessage(const QueuedMsg& entry);
    virtual void onTimeout();
    virtual const char* typeName() const;

protected:
    // One step of a worker: false ends it.
    bool iterate();

private:
    void reportAge(const QueuedMsg& entry, const ACE_Time_Value& now);
    bool takeAgeWarning();

    std::string name_;
    std::optional<std::string> threadName_;
    std::vector<pthread_t> threadIds_;
    int threadCount_;
    ACE_Recursive_Thread_Mutex mx_threadIds_;
    ACE_Time_Value idleTime_;
    ACE_Time_Value watchdogInterval_;
    std::weak_ptr<TaskWatchdog> watchdog_;
    std::atomic<int> state_;
    std::atomic<int> ageWarnings_; // workers of one Task share the count
    std::shared_ptr<TaskMsgQueue> queue_;
    std::vector<std::string> typeNames_;
};

} // namespace VLQ
