#pragma once
// Helpers for the tests of tasks and queues: a numbered message, a Task whose
// hooks record what they see (and can be made to block or throw), a gate to
// hold a worker inside a hook, and bounded waits. Every wait is bounded by a
// generous limit, so a slow (sanitizer) machine only makes the tests slower.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MessageBase.h"
#include "QueuedMsg.h"
#include "Task.h"
#include "TaskWatchdog.h"

namespace nettest {

constexpr std::chrono::seconds kBound(60);

struct NumberedMsg : VLQ::MessageBase {
    explicit NumberedMsg(int n) : number(n) {}
    int number;
};

inline QueuedMsg numbered(int n)
{
    return QueuedMsg(std::make_shared<NumberedMsg>(n));
}

inline int numberOf(const QueuedMsg& entry)
{
    auto msg = std::dynamic_pointer_cast<NumberedMsg>(entry.message);
    return msg ? msg->number : -1;
}

// Polls a condition that nothing signals (such as a Task's state).
template <class Pred>
bool pollUntil(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool pass()
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kBound, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

class RecordingTask : public VLQ::Task {
public:
    RecordingTask(const std::string& name, int threads, const ACE_Time_Value& idle,
                  const std::weak_ptr<TaskWatchdog>& watchdog = {})
        : Task(name, threads, idle, watchdog)
    {
    }
    // The hooks use this class's members, so the workers end here.
    ~RecordingTask() override { stop(true); }

    // Optional extra behaviour of the hooks; set before start.
    std::function<void()> startAction;
    std::function<void(const QueuedMsg&)> messageAction;
    std::function<void()> timeoutAction;

    void onThreadStart() override
    {
        update([this] { ++starts; });
        if (startAction) {
            startAction();
        }
    }
    void onThreadStop() override
    {
        update([this] { ++stops; });
    }
    void onMessage(const QueuedMsg& entry) override
    {
        update([&] {
            handled.push_back(numberOf(entry));
            entries.push_back(entry);
        });
        if (messageAction) {
            messageAction(entry);
        }
    }
    void onTimeout() override
    {
        const bool draining = state() == Draining;
        update([&] {
            ++timeouts;
            drainingTimeouts += draining ? 1 : 0;
        });
        if (timeoutAction) {
            timeoutAction();
        }
    }

    // Waits until pred (called under the lock) holds; false after kBound.
    template <class Pred>
    bool waitFor(Pred pred)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kBound, pred);
    }
    // Runs f under the lock, for reading the records while workers run.
    template <class F>
    auto locked(F f)
    {
        std::lock_guard<std::mutex> lock(m_);
        return f();
    }

    int starts = 0;
    int stops = 0;
    int timeouts = 0;
    int drainingTimeouts = 0;
    std::vector<int> handled;
    std::vector<QueuedMsg> entries;

private:
    template <class F>
    void update(F f)
    {
        std::lock_guard<std::mutex> lock(m_);
        f();
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
};

} // namespace nettest
