#include "MessageBase.h"

#include <typeinfo>

#include "Demangle.h"
#include "LogUtil.h"

namespace VLQ {

MessageBase::MessageBase()
{
    msgInit();
}

MessageBase::~MessageBase()
{
    msgEnd();
}

// typeid(*this) names the class whose constructor or destructor is running,
// so a derived message is traced once per level.
void MessageBase::msgInit()
{
    LogUtil::logTrace("MessageBase::msgInit", "%s: %s %p\n", demangle(typeid(*this).name()).c_str(), id_.c_str(),
                      static_cast<const void*>(this));
}

void MessageBase::msgEnd()
{
    LogUtil::logTrace("MessageBase::msgEnd", "%s: %s %p\n", demangle(typeid(*this).name()).c_str(), id_.c_str(),
                      static_cast<const void*>(this));
}

std::string messageTypeName(const MessageBase& message)
{
    return demangle(typeid(message).name());
}

std::string messageTypeName(const std::shared_ptr<MessageBase>& message)
{
    return message ? messageTypeName(*message) : std::string("null");
}

} // namespace VLQ
