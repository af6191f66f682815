#pragma once
// SystemCaller: one external command run as a child process, whose output the
// caller reads within a time limit before learning how the command ended.
//
// The command is either a shell text (run by "/bin/sh -c") or a program with
// its arguments (run without a shell). The time limit is one span counted
// from construction on the monotonic clock, shared by every read and the
// wait for the end. Return codes: 0..255 the exit status, the raw wait status
// for a command ended by a signal, -1 when unknown or when no command was
// started, -2 when the time limit passed first.
#include <string>
#include <vector>

#include <ace/Time_Value.h>

class SystemCaller {
public:
    // The text is kept only when it is non-null and non-empty.
    SystemCaller(const char* command, const ACE_Time_Value& timeout);
    SystemCaller(const std::vector<std::string>& arguments, const ACE_Time_Value& timeout);
    virtual ~SystemCaller() = default;
    SystemCaller(const SystemCaller&) = delete;
    SystemCaller& operator=(const SystemCaller&) = delete;

    // Output may still be read.
    virtual bool good() = 0;
    // Appends the rest of the output; 0 when it was read to its end, -1 when
    // nothing could be read or the output ended early (time limit, error).
    virtual int readAll(std::string& text) = 0;
    // One line (or the part of one that has arrived) into the buffer; 0 when
    // read or at the end, -1 on failure.
    virtual int readOneLine(char* buffer, int size) = 0;
    // How the command ended, waiting for it within the time limit.
    virtual int getReturnCode(bool cleanupOnTimeout) = 0;
    // Stops reading and ends the command.
    virtual int cleanup() = 0;
    // More time than the limit has passed since construction.
    virtual bool isTimedOut() const;

    const std::string& getCommand() const { return command; }
    const std::vector<std::string>& getArguments() const { return arguments; }

    // The monotonic clock; seconds -1 when it cannot be read.
    static ACE_Time_Value monotonicNow();

protected:
    std::string command;                // text form; empty in the argument form
    std::vector<std::string> arguments; // argument form; empty in the text form
    ACE_Time_Value timeout;
    ACE_Time_Value startTime;
    int returnCode;                     // cached result; -1 until known
};
