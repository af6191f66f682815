/*
 * Runs the worker loop of a Task. Each thread that start launches enters svc, which names the
 * thread, records it, calls onThreadStart, registers with the watchdog and then repeats iterate
 * until it returns false. Each iterate beats the watchdog and waits on the shared TaskMsgQueue
 * until a deadline that depends on the state. It then hands an entry to onMessage, or an empty
 * wait to onTimeout. stop changes the atomic state_, wakes the queue's receivers and joins the
 * workers; that state is the only thing that lets a healthy worker leave its loop.
 */
#include "Task.h"

#include <ace/OS_NS_Thread.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/Reactor.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "CheckedGuard.h"
#include "Exceptions.h"
#include "LogUtil.h"
#include "TaskMsgQueue.h"

namespace VLQ {

namespace {

using Lock = CheckedGuard<ACE_Recursive_Thread_Mutex>;

const char* const kSourceFile = "cpp/src/common/net/Task";
constexpr size_t kThreadNameLength = 15; // the kernel keeps 15 characters and a NUL

// The kernel's thread id, which differs from pthread_self; the watchdog is given this id and the
// iterate error lines print it.
unsigned long kernelTid()
{
    return static_cast<unsigned long>(::gettid());
}

} // namespace

Task::Task(const std::string& name, int threadCount, const ACE_Time_Value& idleTime,
           const std::weak_ptr<TaskWatchdog>& watchdog, const ACE_Time_Value& watchdogInterval)
    : name_(name),
      threadCount_(threadCount),
      idleTime_(idleTime),
      watchdogInterval_(watchdogInterval),
      watchdog_(watchdog),
      state_(Running),
      ageWarnings_(0),
      queue_(std::make_shared<TaskMsgQueue>(this, kQueueMaxSize))
{
    myTypeIs("VLQ::Task");
}

Task::~Task()
{
    // Stops now and joins every worker before detaching the queue, so no worker is still receiving
    // from it; the queue itself can outlive the Task through queue().
    stop(true);
    queue_->detach();
}

void Task::start()
{
    // Starts threadCount_ joinable threads, so that ACE_Task_Base::wait in stop can join them all.
    if (activate(THR_NEW_LWP | THR_JOINABLE, threadCount_, 0, ACE_DEFAULT_THREAD_PRIORITY, -1) == -1) {
        throw ActivationFailure(kSourceFile, __LINE__, "Task::Task", this);
    }
    ACE_OS::thr_yield();
}

void Task::send(const QueuedMsg& entry)
{
    if (state_.load() != Running) {
        return;
    }
    QueuedMsg copy(entry);
    queue_->put(copy);
}

void Task::stop(bool now)
{
    try {
        LogUtil::logInfo("Task::stop", "Deactivating task '%s'\n", name_.c_str());
        state_.exchange(now ? StoppingNow : Draining);
        // Wakes receivers blocked in the queue so they see the new state now, instead of at their
        // idle deadline.
        queue_->wakeup();
        ACE_Task_Base::wait();
    } catch (const std::exception& e) {
        LogUtil::logWarning("Task::stop", "std::exception: %s\n", e.what());
    } catch (...) {
        LogUtil::logWarning("Task::stop", "Non std exception\n");
    }
}

void Task::setThreadName(const std::string& name)
{
    threadName_ = name.substr(0, kThreadNameLength);
}

std::string Task::threadName() const
{
    return threadName_ ? *threadName_ : name_.substr(0, kThreadNameLength);
}

void Task::setWatchdog(const std::weak_ptr<TaskWatchdog>& watchdog, const ACE_Time_Value& interval)
{
    watchdog_ = watchdog;
    watchdogInterval_ = interval;
}

void Task::heartbeat()
{
    heartbeat(ACE_OS::gettimeofday());
}

void Task::heartbeat(const ACE_Time_Value& now)
{
    if (auto watchdog = watchdog_.lock()) {
        watchdog->heartbeat(now);
    }
}

void Task::addThreadId(pthread_t id)
{
    Lock lock(mx_threadIds_, "mx_threadIds_", kSourceFile, __LINE__, "Task::addThreadId");
    // A worker that reaches this after stop has begun is not recorded.
    if (state_.load() == Running) {
        threadIds_.push_back(id);
    }
}

std::vector<pthread_t> Task::threadIds()
{
    Lock lock(mx_threadIds_, "mx_threadIds_", kSourceFile, __LINE__, "Task::threadIds");
    return threadIds_;
}

void Task::myTypeIs(const char* typeName)
{
    if (typeName == nullptr) {
        LogUtil::logDebug("IMsgSink::myTypeIs", "Whoa, NULL argument!\n");
        return;
    }
    typeNames_.emplace_back(typeName);
}

int Task::svc()
{
    try {
        const std::string wanted = threadName();
        const int error = ::pthread_setname_np(::pthread_self(), wanted.c_str());
        if (error != 0) {
            LogUtil::logError("Task::svc", "failed to set thread name to '%s': (%d) %s\n", wanted.c_str(), error,
                              std::strerror(error));
        }
        char actual[kThreadNameLength + 1] = {};
        ::pthread_getname_np(::pthread_self(), actual, sizeof actual);

        const unsigned long tid = kernelTid();
        LogUtil::logInfo("Task::svc", "Worker thread for task '%s' (%s): pthread id=%lu kernel tid=%lu watchdog=%s\n",
                         name_.c_str(), actual, static_cast<unsigned long>(::pthread_self()), tid,
                         watchdog_.expired() ? "no" : "yes");
        // A worker that arrives after stop returns at once, with no thread id, no onThreadStart or
        // onThreadStop and no watchdog registration.
        if (state_.load() != Running) {
            LogUtil::logError("Task::svc", "Attempting to start a %s thread while it is shutting down\n",
                              name_.c_str());
            return -1;
        }
        addThreadId(::pthread_self());
        onThreadStart();
        if (auto watchdog = watchdog_.lock()) {
            watchdog->registerThread(name_, watchdogInterval_, static_cast<pid_t>(tid));
        }

        while (iterate()) {
        }

        // Only a stopped Task reports the end; a worker that left its loop while still Running,
        // because iterate caught an exception, does not tell the watchdog.
        if (state_.load() != Running) {
            if (auto watchdog = watchdog_.lock()) {
                watchdog->threadFinished();
            }
        }
        LogUtil::logInfo("Task::svc", "Finishing worker thread for task '%s'\n", name_.c_str());
        onThreadStop();
        return 0;
    } catch (const AbortApp& e) {
        LogUtil::logError("Task::svc", "Shutting the service down for task '%s' because of abort exception %s\n",
                          name_.c_str(), e.getMessage());
    } catch (const std::exception& e) {
        LogUtil::logError("Task::svc", "Shutting the service down down task '%s' because of std exception: %s\n",
                          name_.c_str(), e.what());
    } catch (...) {
        LogUtil::logError("Task::svc", "Shutting down because of unexpected exception\n");
    }
    // A worker that failed this way takes the program's event loop with it.
    ACE_Reactor::instance()->end_reactor_event_loop();
    return -1;
}

bool Task::iterate()
{
    try {
        const ACE_Time_Value now = ACE_OS::gettimeofday();
        heartbeat(now);

        // The state is read once, and this step acts on that snapshot even if stop changes it
        // meanwhile.
        const int state = state_.load();
        if (state == StoppingNow) {
            return false;
        }
        // Draining waits no later than now, so it only takes what is already queued; Running waits
        // up to the idle time, e.g. idleTime_ 10 s at t=100 s gives a deadline of t=110 s.
        const QueuedMsg entry = queue_->receive(state == Draining ? now : now + idleTime_);
        const int error = errno;
        if (state == Running && state_.load() == StoppingNow) {
            return false; // stopped while waiting: what came with the wake-up is dropped
        }

        if (entry.message) {
            reportAge(entry, now);
            onMessage(entry);
            return true;
        }
        // A Draining worker ends at its first empty receive, so whatever was queued before the
        // stop is handled first.
        if (state == Draining) {
            return false; // drained
        }
        // Both a timeout and an empty wake-up (ENOMSG) count as idle, so onTimeout may run before
        // the full idle time has passed.
        if (error == ETIME || error == ENOMSG) {
            onTimeout();
        }
        return true;
    } catch (const std::exception& e) {
        LogUtil::logError("Task::iterate", "Thread %s(%ld): Exception: %s\n", name_.c_str(),
                          static_cast<long>(kernelTid()), e.what());
    } catch (...) {
        const int error = errno;
        LogUtil::logError("Task::iterate", "Thread %s(%ld): %s: %s\n", name_.c_str(), static_cast<long>(kernelTid()),
                          "Unexpected exception", std::strerror(error));
    }
    return false;
}

void Task::reportAge(const QueuedMsg& entry, const ACE_Time_Value& now)
{
    // Example: an entry stamped at t=100 s and taken at t=107 s is 7 s old, above the 5 s limit,
    // so it is reported while warnings remain; an age of exactly 5 s is not reported.
    const ACE_Time_Value age = now - entry.enqueueTime;
    if (age <= ACE_Time_Value(kQueueAgeLimitSeconds) || !takeAgeWarning()) {
        return;
    }
    LogUtil::logError("Task::iterate",
                      "Thread %s(%ld): message %s (id=%s) spent %ld seconds in task queue with %zu messages\n",
                      name_.c_str(), static_cast<long>(kernelTid()), messageTypeName(entry.message).c_str(),
                      entry.message->id().c_str(), static_cast<long>(age.sec()), queue_->size());
}

bool Task::takeAgeWarning()
{
    // compare_exchange_weak reloads written when it fails, so racing workers retry until each of
    // the 25 slots goes to exactly one of them; the 26th request and later ones return false.
    int written = ageWarnings_.load();
    while (written < kMaxAgeWarnings) {
        if (ageWarnings_.compare_exchange_weak(written, written + 1)) {
            return true;
        }
    }
    return false;
}

void Task::onThreadStart()
{
}

void Task::onThreadStop()
{
}

void Task::onMessage(const QueuedMsg& entry)
{
    // The default drops every message with only a debug line; derived Tasks override this hook.
    LogUtil::logDebug("Task::onMessage", "Message '%s' not processed by default\n",
                      messageTypeName(entry.message).c_str());
}

void Task::onTimeout()
{
}

const char* Task::typeName() const
{
    return "VLQ::Task";
}

} // namespace VLQ
