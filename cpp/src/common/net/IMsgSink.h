#pragma once
// VLQ::IMsgSink: a queue that messages can be put into, on behalf of the Task
// that owns it. put stamps the entry with the current time and gives the
// queue 100 seconds to find room. The sink may outlive its Task (others can
// hold it by shared pointer); once the Task has detached, type() says
// "unknown". Every operation may be called from any thread; a lock that
// cannot be taken throws VLQ::LogicError.
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstddef>
#include <memory>

#include "QueuedMsg.h"

namespace VLQ {

class Task;

class IMsgSink {
public:
    explicit IMsgSink(Task* owner);
    virtual ~IMsgSink();
    IMsgSink(const IMsgSink&) = delete;
    IMsgSink& operator=(const IMsgSink&) = delete;

    // Queues a copy of the entry, waiting for room until the deadline:
    // 1 queued, 0 not queued (errno ETIME).
    virtual int update(const QueuedMsg& entry, const ACE_Time_Value& deadline) = 0;
    // The oldest entry, waiting until the deadline; an entry with a null
    // message when none came (errno ETIME: the deadline passed; ENOMSG: woken
    // while still empty).
    virtual QueuedMsg receive(const ACE_Time_Value& deadline) = 0;
    // Wakes every receiver that waits.
    virtual void wakeup() = 0;
    virtual size_t size() = 0;

    // Stamps the entry with now and queues it with a deadline of now + 100 s.
    int put(QueuedMsg& entry);
    // put of a copy when the sink still exists; 0 when it is gone.
    static int sendTo(const QueuedMsg& entry, const std::weak_ptr<IMsgSink>& sink);

    // The owning Task's type name, or "unknown" once detached.
    const char* type();
    // Forgets the owner (the Task does this when it is destroyed).
    void detach();

protected:
    // True once the owning Task has begun to stop; the caller holds mutex_.
    bool ownerStopping() const;

    ACE_Recursive_Thread_Mutex mutex_;

private:
    Task* owner_;
};

} // namespace VLQ
