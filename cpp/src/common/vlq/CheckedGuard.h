#pragma once
// CheckedGuard: holds an ACE mutex for the guard's lifetime. A mutex that
// cannot be taken throws VLQ::LogicError "Failed to acquire lock <name>" with
// the caller's source file, line and Class::method label, so no caller goes
// on unprotected.
#include <string>

#include <ace/Guard_T.h>

#include "Exceptions.h"

template <class Mutex>
class CheckedGuard {
public:
    CheckedGuard(Mutex& mutex, const char* name, const char* file, unsigned line, const char* label)
        : guard_(mutex)
    {
        if (!guard_.locked()) {
            throw VLQ::LogicError(file, line, label, std::string("Failed to acquire lock ") + name);
        }
    }
    CheckedGuard(const CheckedGuard&) = delete;
    CheckedGuard& operator=(const CheckedGuard&) = delete;

private:
    ACE_Guard<Mutex> guard_;
};
