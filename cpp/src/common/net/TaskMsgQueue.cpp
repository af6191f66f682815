#include "TaskMsgQueue.h"

#include <cerrno>

#include "CheckedGuard.h"

namespace VLQ {

namespace {

const char* const kSourceFile = "cpp/src/common/net/TaskMsgQueue";

using Lock = CheckedGuard<ACE_Recursive_Thread_Mutex>;

} // namespace

TaskMsgQueue::TaskMsgQueue(Task* owner, uint64_t maxSize)
    : IMsgSink(owner), notEmpty_(mutex_), notFull_(mutex_), maxSize_(maxSize)
{
}

TaskMsgQueue::~TaskMsgQueue() = default;

int TaskMsgQueue::update(const QueuedMsg& entry, const ACE_Time_Value& deadline)
{
    {
        Lock lock(mutex_, "mutex_", kSourceFile, __LINE__, "TaskMsgQueue::update");
        // A wake-up does not promise room: another producer may have taken
        // it first, or the wake-up was spurious. Test again every time.
        bool timedOut = false;
        while (entries_.size() >= maxSize_ && !timedOut) {
            timedOut = notFull_.wait(&deadline) == -1;
        }
        if (!timedOut) {
            entries_.push_back(entry);
            notEmpty_.signal();
            return 1;
        }
    }
    errno = ETIME; // set after unlocking, which must not overwrite it
    return 0;
}

QueuedMsg TaskMsgQueue::receive(const ACE_Time_Value& deadline)
{
    QueuedMsg entry;
    int error = 0;
    {
        Lock lock(mutex_, "mutex_", kSourceFile, __LINE__, "TaskMsgQueue::receive");
        if (entries_.empty()) {
            // The owner's stop wakes receivers under this lock; one that
            // comes here after that wake-up must not sleep through it.
            if (ownerStopping()) {
                error = ENOMSG;
            } else if (notEmpty_.wait(&deadline) == -1) {
                error = ETIME;
            } else if (entries_.empty()) {
                error = ENOMSG;
            }
        }
        if (error == 0) {
            entry = std::move(entries_.front());
            entries_.pop_front();
            notFull_.signal();
        }
    }
    if (error != 0) {
        errno = error;
    }
    return entry;
}

void TaskMsgQueue::wakeup()
{
    // Under the lock, so that a receiver is either already waiting or has not
    // yet looked at its owner's state (see receive).
    Lock lock(mutex_, "mutex_", kSourceFile, __LINE__, "TaskMsgQueue::wakeup");
    notEmpty_.broadcast();
}

size_t TaskMsgQueue::size()
{
    Lock lock(mutex_, "mutex_", kSourceFile, __LINE__, "TaskMsgQueue::size");
    return entries_.size();
}

} // namespace VLQ
