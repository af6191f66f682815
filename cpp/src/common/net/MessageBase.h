#pragma once
// The messages that travel to a VLQ::Task. VLQ::MessageBase is the base of
// every message; messages are sent as shared pointers (see QueuedMsg.h) and
// are neither copied nor assigned. Construction and destruction write a TRC
// line "<type>: <id> <address>" (labels "MessageBase::msgInit" and
// "MessageBase::msgEnd") for each class of the message that traces itself.
#include <memory>
#include <string>

namespace VLQ {

class IMsgSink;

// The empty root of every message.
class IMessage {
};

class MessageBase : private IMessage {
public:
    MessageBase();
    virtual ~MessageBase();
    MessageBase(const MessageBase&) = delete;
    MessageBase& operator=(const MessageBase&) = delete;

    // Always empty: no message of the system is given an id.
    const std::string& id() const { return id_; }

protected:
    // The trace lines, naming the type under construction or destruction.
    void msgInit();
    void msgEnd();

private:
    std::string id_;
    // Where the message came from and where an answer would go; nothing in
    // the system fills them yet.
    std::weak_ptr<IMsgSink> sender_;
    std::weak_ptr<IMsgSink> replyTo_;
};

// The demangled dynamic type of a message; "null" for an empty pointer.
std::string messageTypeName(const MessageBase& message);
std::string messageTypeName(const std::shared_ptr<MessageBase>& message);

} // namespace VLQ
