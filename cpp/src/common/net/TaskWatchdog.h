#pragma once
// TaskWatchdog: what a Task tells a watchdog, if it was given one. Each worker
// registers when it starts, beats once per step of its loop and reports its
// end when the Task stopped it. The Task reaches the watchdog through a weak
// pointer, locked for one call at a time, and ignores registerThread's result.
#include <ace/Time_Value.h>

#include <sys/types.h>

#include <string>

class TaskWatchdog {
public:
    virtual ~TaskWatchdog() = default;
    virtual int registerThread(const std::string& taskName, const ACE_Time_Value& interval, pid_t kernelTid) = 0;
    virtual void threadFinished() = 0;
    virtual void heartbeat(const ACE_Time_Value& now) = 0;
};
