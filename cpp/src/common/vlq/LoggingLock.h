#pragma once
// LoggingLock: holds ACE's process-wide logging lock (through any logger)
// for its lifetime, so that no log line is written meanwhile; released on
// every path.
#include <ace/Log_Msg.h>

class LoggingLock {
public:
    explicit LoggingLock(ACE_Log_Msg* logger) : logger_(logger) { logger_->acquire(); }
    ~LoggingLock() { logger_->release(); }
    LoggingLock(const LoggingLock&) = delete;
    LoggingLock& operator=(const LoggingLock&) = delete;

private:
    ACE_Log_Msg* logger_;
};
