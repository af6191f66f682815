#pragma once
// VLQ::CheckedGuard holds a mutex for its own lifetime, like ACE_Guard, but a
// lock that cannot be taken throws VLQ::LogicError "Failed to acquire lock
// <name>" with the caller's source file, line and Class::method label instead
// of running the guarded code unlocked.
#include <ace/Guard_T.h>

#include <string>

#include "Exceptions.h"

namespace VLQ {

template <class Mutex>
class CheckedGuard {
public:
    CheckedGuard(Mutex& mutex, const char* file, unsigned line, const char* label, const char* lockName)
        : guard_(mutex)
    {
        if (!guard_.locked()) {
            throw LogicError(file, line, label, std::string("Failed to acquire lock ") + lockName);
        }
    }
    CheckedGuard(const CheckedGuard&) = delete;
    CheckedGuard& operator=(const CheckedGuard&) = delete;

private:
    ACE_Guard<Mutex> guard_;
};

} // namespace VLQ
