#pragma once
// VLQ::MThreadWakeup: the message that wakes a Task's worker (a Task sends it
// to itself when it wants a pass of work without waiting for its idle time).
#include "MessageBase.h"

namespace VLQ {

class MThreadWakeup : public MessageBase {
public:
    MThreadWakeup();
    ~MThreadWakeup() override;
};

} // namespace VLQ
