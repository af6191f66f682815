#pragma once
// SystemCallerManager: owns one runner (a PipeReaderUnix started by the
// constructor) and forwards to it; every operation gives -1 (or "unknown")
// when there is no runner, and the reads also when no output is left.
#include <memory>
#include <string>
#include <vector>

#include <ace/Time_Value.h>

#include "SystemCaller.h"

class SystemCallerManager {
public:
    SystemCallerManager(const char* command, const ACE_Time_Value& timeout);
    // Without a user switch.
    SystemCallerManager(const std::vector<std::string>& arguments, const ACE_Time_Value& timeout);

    int read(std::string& text);
    int readLine(char* buffer, int size);
    int getReturnCode(bool cleanupOnTimeout);
    // The return code (cleaning up on a timeout); any code but 0 is logged at
    // ERR with what was being done and the command.
    int printErrorOnFailure(const char* what);
    // The command text (empty in the argument form).
    std::string getCommand() const;
    int cleanup();

private:
    std::unique_ptr<SystemCaller> caller;
};
