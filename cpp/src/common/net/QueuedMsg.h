#pragma once
// QueuedMsg: one entry of a Task's queue, a message and the wall-clock time
// at which it was put into the queue (zero until then). An entry with a null
// message is what an empty receive returns.
#include <ace/Time_Value.h>

#include <memory>
#include <utility>

#include "MessageBase.h"

struct QueuedMsg {
    QueuedMsg() = default;
    explicit QueuedMsg(std::shared_ptr<VLQ::MessageBase> msg, const ACE_Time_Value& enqueued = ACE_Time_Value())
        : message(std::move(msg)), enqueueTime(enqueued)
    {
    }

    std::shared_ptr<VLQ::MessageBase> message;
    ACE_Time_Value enqueueTime;
};
