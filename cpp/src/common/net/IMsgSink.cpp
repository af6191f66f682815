#include "IMsgSink.h"

#include <ace/OS_NS_sys_time.h>

#include "CheckedGuard.h"
#include "Task.h"

namespace VLQ {

namespace {

using Lock = CheckedGuard<ACE_Recursive_Thread_Mutex>;

const char* const kSourceFile = "cpp/src/common/net/IMsgSink";

const ACE_Time_Value& putTimeout()
{
    static const ACE_Time_Value timeout(100);
    return timeout;
}

} // namespace

IMsgSink::IMsgSink(Task* owner) : owner_(owner)
{
}

IMsgSink::~IMsgSink() = default;

int IMsgSink::put(QueuedMsg& entry)
{
    entry.enqueueTime = ACE_OS::gettimeofday();
    return update(entry, entry.enqueueTime + putTimeout());
}

int IMsgSink::sendTo(const QueuedMsg& entry, const std::weak_ptr<IMsgSink>& sink)
{
    if (auto alive = sink.lock()) {
        QueuedMsg copy(entry);
        return alive->put(copy);
    }
    return 0;
}

const char* IMsgSink::type()
{
    Lock lock(mutex_, "mutex_", kSourceFile, __LINE__, "IMsgSink::type");
    return owner_ ? owner_->typeName() : "unknown";
}

bool IMsgSink::ownerStopping() const
{
    return owner_ != nullptr && owner_->state() != Task::Running;
}

void IMsgSink::detach()
{
    Lock lock(mutex_, "mutex_", kSourceFile, __LINE__, "IMsgSink::detach");
    owner_ = nullptr;
}

} // namespace VLQ
