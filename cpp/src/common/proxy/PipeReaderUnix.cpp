#include "PipeReaderUnix.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "LogUtil.h"

namespace {

const char* const kInitLabel = "PipeReaderUnix::init";
const char* const kOpenPipeLabel = "PipeReaderUnix::openPipe";
const char* const kReadLabel = "PipeReaderUnix::readOneLine";
const char* const kReturnCodeLabel = "PipeReaderUnix::getReturnCode";
const char* const kClosePipeLabel = "PipeReaderUnix::closePipe";

// Buffer size for the password record when the system gives none.
constexpr long kDefaultPasswordBufferSize = 4096;
// Pauses between polls.
constexpr long kReadPollNanoseconds = 1000000L;          // 1 ms
constexpr long kClosePollNanoseconds = 100000000L;       // 100 ms
constexpr unsigned kReturnCodePollSeconds = 1;
// closePipe's polls: SIGTERM after polls 2 to 4, SIGKILL after poll 5, and
// no more than 7.
constexpr int kFirstTermPoll = 2;
constexpr int kLastTermPoll = 4;
constexpr int kKillPoll = 5;
constexpr int kLastPoll = 7;
// The wait status of a continued child.
constexpr int kContinuedStatus = 0xffff;

void pause(time_t seconds, long nanoseconds)
{
    timespec delay{seconds, nanoseconds};
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

// The user the child becomes, looked up before the fork: the child may only
// make async-signal-safe calls, and the account database is not one.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

bool lookUpAccount(const std::string& name, Account& account)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size == -1) {
        LogUtil::logDebug(kOpenPipeLabel, "Could not find user/group struct max size, using default - %s\n",
                          std::strerror(errno));
        size = kDefaultPasswordBufferSize;
    }
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    passwd record{};
    passwd* found = nullptr;
    const int error = ::getpwnam_r(name.c_str(), &record, buffer.data(), buffer.size(), &found);
    if (error != 0 || found == nullptr) {
        LogUtil::logError(kOpenPipeLabel, "Failed to find password struct for '%s' - %s\n", name.c_str(),
                          error != 0 ? std::strerror(error) : "no such user");
        return false;
    }
    LogUtil::logDebug(kOpenPipeLabel, "Found password struct for '%s': newGid=%u newUid=%u\n", name.c_str(),
                      static_cast<unsigned>(found->pw_gid), static_cast<unsigned>(found->pw_uid));
    account.uid = found->pw_uid;
    account.gid = found->pw_gid;
    // Every group the account belongs to, its own group at least.
    int count = 0;
    ::getgrouplist(name.c_str(), account.gid, nullptr, &count);
    account.groups.resize(static_cast<size_t>(count > 0 ? count : 0));
    if (count <= 0 || ::getgrouplist(name.c_str(), account.gid, account.groups.data(), &count) == -1)
        account.groups.assign(1, account.gid);
    else
        account.groups.resize(static_cast<size_t>(count));
    return true;
}

// What the child reports through its error pipe when it cannot become the
// command; the pipe closes unread on a successful exec.
enum ChildStage : int { SET_GROUPS = 1, SET_GID, SET_UID, EXEC };
struct ChildFailure {
    int stage;
    int error;
};

// Everything the child needs, prepared by the parent.
struct ChildPlan {
    const Account* account = nullptr;
    const char* shellCommand = nullptr; // text form
    std::vector<char*> argv;            // argument form, null-terminated
    int writeEnd = -1;
    int readEnd = -1;
    int errorEnd = -1;
    bool captureStderr = false;
    long maxDescriptor = 0;
};

[[noreturn]] void failChild(int errorEnd, int stage, int exitStatus)
{
    const ChildFailure failure{stage, errno};
    ssize_t ignored = ::write(errorEnd, &failure, sizeof failure);
    (void)ignored;
    ::_exit(exitStatus);
}

// A descriptor not among 0, 1 and 2, so that wiring the standard ones cannot
// overwrite it.
int aboveStandard(int fd)
{
    return fd > STDERR_FILENO ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

// The command starts with no signal blocked and every signal at its default
// action, whatever the caller blocks or ignores (a caller ignoring SIGPIPE, or
// blocking SIGTERM, must not pass that on). Actions first, so that a signal let
// through by the new mask never runs a handler of the caller.
void resetSignals()
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    for (int number = 1; number < NSIG; ++number)
        ::sigaction(number, &defaultAction, nullptr); // SIGKILL, SIGSTOP and the C library's own refuse: fine
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Only async-signal-safe calls from here to the exec: no allocation, no lock.
[[noreturn]] void runChild(const ChildPlan& plan)
{
    // A group of its own, so that ending the command ends what it started too.
    ::setpgid(0, 0);
    resetSignals();
    const int errorEnd = aboveStandard(plan.errorEnd);
    if (plan.account != nullptr) {
        const Account& account = *plan.account;
        if (::setgroups(account.groups.size(), account.groups.data()) != 0)
            failChild(errorEnd, SET_GROUPS, PipeReaderUnix::kUserSwitchFailed);
        if (::setgid(account.gid) != 0)
            failChild(errorEnd, SET_GID, PipeReaderUnix::kUserSwitchFailed);
        if (::setuid(account.uid) != 0)
            failChild(errorEnd, SET_UID, PipeReaderUnix::kUserSwitchFailed);
    }
    const int writeEnd = aboveStandard(plan.writeEnd);
    if (writeEnd < 0 || ::dup2(writeEnd, STDOUT_FILENO) < 0 ||
        (plan.captureStderr && ::dup2(writeEnd, STDERR_FILENO) < 0))
        failChild(errorEnd, EXEC, PipeReaderUnix::kExecFailed);
    ::close(writeEnd);
    if (plan.readEnd > STDERR_FILENO)
        ::close(plan.readEnd);
    // Nothing the caller holds open reaches the command.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (long fd = STDERR_FILENO + 1; fd <= plan.maxDescriptor; ++fd)
            ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    if (plan.shellCommand != nullptr)
        ::execl("/bin/sh", "sh", "-c", plan.shellCommand, static_cast<char*>(nullptr));
    else
        ::execvp(plan.argv[0], plan.argv.data());
    failChild(errorEnd, EXEC, PipeReaderUnix::kExecFailed);
}

// Logs what the child reported before its exec, if anything.
void logChildFailure(int errorEnd)
{
    ChildFailure failure{};
    ssize_t got;
    while ((got = ::read(errorEnd, &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof failure))
        return;
    const char* text = std::strerror(failure.error);
    switch (failure.stage) {
    case SET_GROUPS:
        LogUtil::logError(kOpenPipeLabel, "Failed to set supplementary groups - %s\n", text);
        break;
    case SET_GID:
        LogUtil::logError(kOpenPipeLabel, "Failed to set group - %s\n", text);
        break;
    case SET_UID:
        LogUtil::logError(kOpenPipeLabel, "Failed to set user - %s\n", text);
        break;
    default: // a failed exec shows in the exit status
        break;
    }
}

void closeBoth(const int fds[2])
{
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace

PipeReaderUnix::PipeReaderUnix(const char* commandText, const ACE_Time_Value& limit)
    : SystemCaller(commandText, limit), output(nullptr), pid(-1), exitKind(UNKNOWN), captureStderr(false)
{
    init();
}

PipeReaderUnix::PipeReaderUnix(const std::vector<std::string>& argumentList, const ACE_Time_Value& limit,
                               const std::string& userName, bool withStderr)
    : SystemCaller(argumentList, limit), output(nullptr), pid(-1), exitKind(UNKNOWN), user(userName),
      captureStderr(withStderr)
{
    init();
}

PipeReaderUnix::~PipeReaderUnix()
{
    closePipe();
}

const char* PipeReaderUnix::commandName() const
{
    return arguments.empty() ? command.c_str() : arguments.front().c_str();
}

void PipeReaderUnix::init()
{
    if (openPipe() != 0)
        LogUtil::logError(kInitLabel, "Error executing command %s\n", commandName());
    if (output != nullptr) {
        const int fd = ::fileno(output);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
}

int PipeReaderUnix::openPipe()
{
    const bool argumentForm = !arguments.empty();
    if (argumentForm ? arguments.front().empty() : command.empty()) {
        LogUtil::logError(kOpenPipeLabel, "Programmer error, no command to run\n");
        return -1;
    }
    Account account;
    if (!user.empty() && !lookUpAccount(user, account))
        return -1;

    ChildPlan plan;
    plan.account = user.empty() ? nullptr : &account;
    plan.captureStderr = argumentForm && captureStderr;
    if (argumentForm) {
        for (std::string& argument : arguments)
            plan.argv.push_back(&argument[0]);
        plan.argv.push_back(nullptr);
    } else {
        plan.shellCommand = command.c_str();
    }
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    plan.maxDescriptor = openMax > 0 && openMax < INT_MAX ? openMax : 65536;

    int fds[2];
    int errorFds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        const int error = errno;
        LogUtil::logError(kOpenPipeLabel, "cannot open pipe, pipe() failed (%d) %s\n", error, std::strerror(error));
        return -1;
    }
    if (::pipe2(errorFds, O_CLOEXEC) != 0) {
        const int error = errno;
        closeBoth(fds);
        LogUtil::logError(kOpenPipeLabel, "cannot open pipe, pipe() failed (%d) %s\n", error, std::strerror(error));
        return -1;
    }
    plan.readEnd = fds[0];
    plan.writeEnd = fds[1];
    plan.errorEnd = errorFds[1];

    pid = ::fork();
    if (pid == 0)
        runChild(plan);
    const int forkError = errno;
    // Also here, so that the group exists before any signal is sent to it; a
    // child that has already exec'd refuses, having done it itself.
    if (pid > 0)
        ::setpgid(pid, pid);
    ::close(fds[1]);
    ::close(errorFds[1]);
    if (pid == -1) {
        ::close(fds[0]);
        ::close(errorFds[0]);
        LogUtil::logError(kOpenPipeLabel, "fork failed (%d) %s\n", forkError, std::strerror(forkError));
        return -1;
    }
    logChildFailure(errorFds[0]);
    ::close(errorFds[0]);

    output = ::fdopen(fds[0], "re");
    if (output == nullptr) {
        const int error = errno;
        ::close(fds[0]);
        LogUtil::logError(kOpenPipeLabel, "cannot open pipe, fdopen() failed (%d) %s\n", error,
                          std::strerror(error));
        // Without a stream nobody would end the child: end it now.
        ::kill(-pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return -1;
    }
    LogUtil::logDebug(kOpenPipeLabel, "pid=%d, cmd=%s\n", static_cast<int>(pid), commandName());
    return 0;
}

bool PipeReaderUnix::good()
{
    return output != nullptr && !std::feof(output);
}

int PipeReaderUnix::readOneLine(char* buffer, int size)
{
    if (output == nullptr || std::feof(output) || buffer == nullptr || size < 2)
        return -1;
    std::memset(buffer, 0, static_cast<size_t>(size));
    for (;;) {
        if (std::feof(output))
            return 0;
        errno = 0;
        if (std::fgets(buffer, size, output) != nullptr)
            return 0;
        if (std::feof(output))
            return 0;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            LogUtil::logDebug(kReadLabel, "Error reading: pid=%d, errno=%d\n", static_cast<int>(pid), errno);
            return -1;
        }
        if (isTimedOut()) {
            LogUtil::logDebug(kReadLabel, "Timeout reading: pid=%d\n", static_cast<int>(pid));
            return -1;
        }
        std::clearerr(output);
        pause(0, kReadPollNanoseconds);
    }
}

int PipeReaderUnix::readAll(std::string& text)
{
    if (output == nullptr || std::feof(output))
        return -1;
    char buffer[1024];
    do {
        if (readOneLine(buffer, sizeof buffer) != 0)
            return -1; // what arrived stays appended, but the output is not whole
        text.append(buffer);
    } while (!std::feof(output));
    return 0;
}

int PipeReaderUnix::getReturnCode(bool cleanupOnTimeout)
{
    if (returnCode != -1)
        return returnCode;
    if (pid == -1)
        return -1;
    for (;;) {
        // A child that ended in time counts as ended, however late we ask.
        if (exitKind == UNKNOWN) {
            int status = 0;
            const pid_t reaped = reapChild(status);
            if (reaped == -1)
                return -1;
            if (reaped == pid) {
                returnCode = decodeStatus(status);
                return returnCode;
            }
        }
        if (isTimedOut()) {
            LogUtil::logNotice(kReturnCodeLabel, "pid %d timed out. cleanupOnTimeout=%d\n", static_cast<int>(pid),
                               cleanupOnTimeout ? 1 : 0);
            if (cleanupOnTimeout)
                cleanup();
            return -2;
        }
        if (exitKind != UNKNOWN) // reaped by closePipe: its status is not ours to report
            return -1;
        pause(kReturnCodePollSeconds, 0);
    }
}

int PipeReaderUnix::cleanup()
{
    return closePipe();
}

int PipeReaderUnix::closePipe()
{
    if (output == nullptr)
        return -1;
    std::fclose(output);
    output = nullptr;
    // A reaped child's pid may already belong to another process.
    if (exitKind != UNKNOWN || pid == -1)
        return -1;
    int status = 0;
    bool statusRead = false;
    for (int poll = 1; poll <= kLastPoll; ++poll) {
        const pid_t reaped = reapChild(status);
        if (reaped == pid) {
            statusRead = true;
            break;
        }
        if (reaped == -1 || poll == kLastPoll)
            break;
        // To the child's whole group: what the command started ends with it.
        // The unreaped child keeps the group's id from being reused.
        if (poll >= kFirstTermPoll && poll <= kLastTermPoll) {
            ::kill(-pid, SIGTERM);
        } else if (poll == kKillPoll) {
            LogUtil::logError(kClosePipeLabel, "killing child process %d (%s) that may be stuck\n",
                              static_cast<int>(pid), commandName());
            ::kill(-pid, SIGKILL);
        }
        pause(0, kClosePollNanoseconds);
    }
    if (!statusRead)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : status;
}

pid_t PipeReaderUnix::reapChild(int& status)
{
    if (pid <= 0)
        return -1;
    pid_t reaped;
    while ((reaped = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (reaped == pid)
        decodeStatus(status);
    return reaped;
}

int PipeReaderUnix::decodeStatus(int status)
{
    if (WIFEXITED(status)) {
        exitKind = EXITED;
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        exitKind = WCOREDUMP(status) ? SIGNALED_CORE : SIGNALED;
        return status;
    }
    if (status == kContinuedStatus) {
        exitKind = CONTINUED;
        return kContinuedStatus;
    }
    return status;
}
