#pragma once
// VLQ::TaskMsgQueue: the message queue of a VLQ::Task, oldest entry first,
// holding at most a maximum number of entries. Producers wait for room and
// receivers for entries on two conditions of the sink's mutex; one entry goes
// to exactly one receiver. A receiver whose Task is stopping does not wait for
// entries, so the wake-up of a stop cannot be missed.
#include <ace/Condition_Recursive_Thread_Mutex.h>

#include <cstdint>
#include <deque>

#include "IMsgSink.h"

namespace VLQ {

class TaskMsgQueue : public IMsgSink {
public:
    TaskMsgQueue(Task* owner, uint64_t maxSize);
    ~TaskMsgQueue() override;

    int update(const QueuedMsg& entry, const ACE_Time_Value& deadline) override;
    QueuedMsg receive(const ACE_Time_Value& deadline) override;
    void wakeup() override;
    size_t size() override;

protected:
    ACE_Condition<ACE_Recursive_Thread_Mutex> notEmpty_;
    ACE_Condition<ACE_Recursive_Thread_Mutex> notFull_;

private:
    uint64_t maxSize_;
    std::deque<QueuedMsg> entries_;
};

} // namespace VLQ
