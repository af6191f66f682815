#pragma once
// PipeReaderUnix: the SystemCaller over fork, pipe and exec. The child's
// standard output (in the argument form also its standard error, unless the
// caller keeps it apart) is the read end of a pipe, read without blocking.
//
// Optionally the child runs as another user: the account is looked up in the
// parent, and the child only sets that user's groups, group and user id
// before it execs, so no group of the caller (root's group 0 included) is
// left. The child inherits no descriptor but its standard input, output and
// error, no blocked signal and no signal action: every signal starts at its
// default. It leads a process group of its own, and the signals that end it
// go to that whole group while the command itself still runs. A job the
// command leaves in the background after it has ended is not signalled, and
// while that job holds the output open, reads wait for the time limit. A
// failed exec ends the child with status 127, a failed user switch with
// status 125; the child never returns into the caller's code.
//
// A failed start is logged and leaves a runner without a child: reads give
// -1 and so does getReturnCode. closePipe (also run by cleanup and the
// destructor) closes the pipe and ends a child still running: SIGTERM, then
// SIGKILL, within about 600 ms. Nothing throws; one thread uses a runner.
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SystemCaller.h"

class PipeReaderUnix : public SystemCaller {
public:
    // Exit kinds of the child.
    enum ExitKind : int { UNKNOWN = -1, EXITED = 0, SIGNALED = 1, SIGNALED_CORE = 2, CONTINUED = 3 };
    // Exit statuses of a child that could not become the command.
    static constexpr int kUserSwitchFailed = 125;
    static constexpr int kExecFailed = 127;

    // Text form: "/bin/sh -c command"; the command's standard error is not read.
    PipeReaderUnix(const char* command, const ACE_Time_Value& timeout);
    // Argument form: the program arguments[0] found on the PATH, run as user
    // when it is not empty. captureStderr false leaves the program's standard
    // error to be the caller's own.
    PipeReaderUnix(const std::vector<std::string>& arguments, const ACE_Time_Value& timeout,
                   const std::string& user, bool captureStderr = true);
    ~PipeReaderUnix() override;

    bool good() override;
    int readAll(std::string& text) override;
    int readOneLine(char* buffer, int size) override;
    int getReturnCode(bool cleanupOnTimeout) override;
    int cleanup() override;
    // Closes the stream and ends the child unless it was reaped before; the
    // exit status when the child exited here, else the raw wait status, or
    // -1 when there was no stream, no child or no status.
    virtual int closePipe();

    // One non-blocking wait for the child; waitpid's result (-1 without a
    // child). When it reaped the child, the exit kind is known.
    pid_t reapChild(int& status);

    pid_t getPid() const { return pid; }
    int getExitKind() const { return exitKind; }

private:
    void init();
    int openPipe();
    // The first argument (argument form) or the command text.
    const char* commandName() const;
    // Exit status, raw wait status or 0xffff, and the exit kind.
    int decodeStatus(int status);

    FILE* output;
    pid_t pid;
    int exitKind;
    std::string user;
    bool captureStderr;
};
