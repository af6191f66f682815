/*
 * Checks PipeReaderUnix and SystemCallerManager across several areas: exact output and exit
 * reporting in both command forms, line reads into small buffers, and where standard error goes.
 * They also cover time limits and the escalation from SIGTERM to SIGKILL, the signal state and
 * descriptors a child inherits, user switching under root, and the manager's error log. Each case
 * captures the whole process log through RunnerTest and matches exact "TAG label message" lines.
 */
#include "PipeReaderUnix.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "ProxyTestSupport.h"
#include "SystemCallerManager.h"

using Args = std::vector<std::string>;

namespace {

// Generous: the machine may be busy with other test suites.
const ACE_Time_Value kLongLimit(60);
// One second is long enough to start a command and far shorter than the "sleep 60" commands it
// cuts off.
const ACE_Time_Value kShortLimit(1);

// Every line of the process-wide log, DBG included, captured for the test.
class RunnerTest : public ::testing::Test {
protected:
    // All masks on, so DBG lines reach the captured log and can be matched.
    void SetUp() override { vlqtest::LogStateGuard::setMasks(~0UL); }
    std::string logText() { return log_.take(); }

    proxytest::DefaultLogText log_;
};

// Waits until the child has ended without reaping it, so that the runner
// still finds it.
void awaitEnd(pid_t pid)
{
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, so the runner's own wait still collects its status; an
    // interrupted wait is simply repeated.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

// The log holds this line ("TAG label message") whole.
bool hasLine(const std::string& log, const std::string& line)
{
    const auto lines = proxytest::logLines(log);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool processGone(pid_t pid)
{
    // Signal 0 only probes for existence; ESRCH means no such process. A zombie still counts as
    // present, so only a reaped child is gone.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// A process that is not our child has ended: it is gone, or a zombie its new
// parent has not reaped yet. Waits up to about five seconds.
bool endsSoon(pid_t pid)
{
    for (int tries = 0; tries < 50; ++tries) {
        // 50 tries with 100 ms sleeps bound the wait at about five seconds.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string fields;
        // An unreadable stat file means the process no longer exists.
        if (!stat || !std::getline(stat, fields))
            return true;
        // The state letter follows the last ")". The search runs from the end because the command
        // name in parentheses may itself contain ")".
        const size_t name = fields.rfind(')');
        if (name != std::string::npos && fields.compare(name, 3, ") Z") == 0)
            return true;
        ::usleep(100000);
    }
    return false;
}

// While it lives the calling thread blocks one signal, or the process ignores
// it, as a caller of the runner may (a program that ignores SIGPIPE).
class CallerSignal {
public:
    enum Kind { Blocked, Ignored };

    CallerSignal(int number, Kind kind) : number_(number), kind_(kind)
    {
        // Blocked changes only this thread's mask, while Ignored changes the disposition for the
        // whole process; both save the earlier state for the destructor.
        if (kind_ == Blocked) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, number_);
            ::pthread_sigmask(SIG_BLOCK, &set, &savedMask_);
        } else {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(number_, &ignore, &savedAction_);
        }
    }
    // Restores exactly what the constructor saved, so one case's signal state does not carry into
    // the next.
    ~CallerSignal()
    {
        if (kind_ == Blocked)
            ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
        else
            ::sigaction(number_, &savedAction_, nullptr);
    }
    CallerSignal(const CallerSignal&) = delete;
    CallerSignal& operator=(const CallerSignal&) = delete;

private:
    int number_;
    Kind kind_;
    sigset_t savedMask_{};
    struct sigaction savedAction_ {};
};

struct EndCase {
    const char* name;
    const char* command; // text form
    std::string output;
    int returnCode;
    // The expected PipeReaderUnix::EXITED or SIGNALED, as getExitKind reports it.
    int exitKind;
};

TEST_F(RunnerTest, ReadsTheOutputAndHowTheCommandEnded)
{
    const std::vector<EndCase> cases = {
        {"three lines", "printf 'a\\nb\\nc\\n'", "a\nb\nc\n", 0, PipeReaderUnix::EXITED},
        {"exit status", "exit 3", "", 3, PipeReaderUnix::EXITED},
        {"killed", "echo before; kill -9 $$", "before\n", SIGKILL, PipeReaderUnix::SIGNALED},
        {"no line end", "printf last", "last", 0, PipeReaderUnix::EXITED},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        PipeReaderUnix runner(c.command, kLongLimit);
        // The prefix shows that readAll appends to the string rather than replacing it.
        std::string output = "kept:";
        EXPECT_EQ(0, runner.readAll(output));
        EXPECT_EQ("kept:" + c.output, output);
        EXPECT_FALSE(runner.good());
        // Once the output has ended, good() is false and a further readAll gives -1.
        EXPECT_EQ(-1, runner.readAll(output)) << "nothing is left to read";
        EXPECT_EQ(c.returnCode, runner.getReturnCode(false));
        EXPECT_EQ(c.exitKind, runner.getExitKind());
        EXPECT_EQ(c.returnCode, runner.getReturnCode(false)) << "the result is kept";
        // getReturnCode has reaped the child, so kill(pid, 0) finds nothing.
        EXPECT_TRUE(processGone(runner.getPid()));
    }
    // This only checks that a start was logged with a pid.
    EXPECT_NE(std::string::npos, logText().find("pid="));
}

TEST_F(RunnerTest, DeliversLongLinesWhole)
{
    // 2000 characters: several reads of one line; 300000: more than the pipe
    // holds, so the child waits for the reader.
    for (const size_t length : {size_t(2000), size_t(300000)}) {
        SCOPED_TRACE(length);
        // head and tr produce exactly length 'x' characters, and echo adds the newline.
        const std::string command = "head -c " + std::to_string(length) + " /dev/zero | tr '\\0' x; echo";
        PipeReaderUnix runner(Args{"sh", "-c", command}, kLongLimit, "");
        std::string output;
        EXPECT_EQ(0, runner.readAll(output));
        EXPECT_EQ(std::string(length, 'x') + "\n", output);
        EXPECT_EQ(0, runner.getReturnCode(false));
    }
}

TEST_F(RunnerTest, ReadsOneLineAtATime)
{
    PipeReaderUnix runner(Args{"printf", "first\\nsecond-line\\n"}, kLongLimit, "");
    // Eight bytes hold seven characters plus the NUL. "first\n" fits, and "second-line\n" is split
    // after "second-".
    char buffer[8];
    ASSERT_EQ(0, runner.readOneLine(buffer, sizeof buffer));
    EXPECT_STREQ("first\n", buffer);
    ASSERT_EQ(0, runner.readOneLine(buffer, sizeof buffer));
    EXPECT_STREQ("second-", buffer) << "a line longer than the buffer comes in pieces";
    std::string rest;
    // readAll continues from where readOneLine stopped.
    EXPECT_EQ(0, runner.readAll(rest));
    EXPECT_EQ("line\n", rest);
}

TEST_F(RunnerTest, CapturesStandardErrorOnlyInTheArgumentForm)
{
    const char* script = "echo out; echo err >&2";
    // Captures this process's own standard error, where the child's standard error lands when it
    // is not merged into the pipe.
    vlqtest::StderrCapture ownStderr;
    std::string argumentForm;
    std::string textForm;
    std::string separated;
    {
        PipeReaderUnix runner(Args{"sh", "-c", script}, kLongLimit, "");
        EXPECT_EQ(0, runner.readAll(argumentForm));
        EXPECT_EQ(0, runner.getReturnCode(false));
    }
    {
        PipeReaderUnix runner(script, kLongLimit);
        EXPECT_EQ(0, runner.readAll(textForm));
        EXPECT_EQ(0, runner.getReturnCode(false));
    }
    {
        // The extra false keeps standard error out of the pipe in the argument form too.
        PipeReaderUnix runner(Args{"sh", "-c", script}, kLongLimit, "", false);
        EXPECT_EQ(0, runner.readAll(separated));
        EXPECT_EQ(0, runner.getReturnCode(false));
    }
    const std::string callerStderr = ownStderr.text();
    EXPECT_EQ("out\nerr\n", argumentForm);
    EXPECT_EQ("out\n", textForm);
    EXPECT_EQ("out\n", separated);
    // Only the default argument form merges standard error into the output; the text form and the
    // separated run each wrote "err" to the caller.
    EXPECT_EQ("err\nerr\n", callerStderr) << "the other two wrote to the caller's own standard error";
}

TEST_F(RunnerTest, EndsACommandThatOverrunsItsTimeLimit)
{
    PipeReaderUnix runner(Args{"sleep", "60"}, kShortLimit, "");
    std::string output;
    // With nothing ever printed, the read gives up at the one-second limit.
    EXPECT_EQ(-1, runner.readAll(output));
    // -2 marks the passed time limit, and true asks for the child to be ended.
    EXPECT_EQ(-2, runner.getReturnCode(true));
    EXPECT_TRUE(processGone(runner.getPid()));
    EXPECT_EQ(PipeReaderUnix::SIGNALED, runner.getExitKind()) << "ended by SIGTERM";
    EXPECT_EQ(-2, runner.getReturnCode(true)) << "still timed out, and not waited for again";
    const std::string log = logText();
    const std::string pid = std::to_string(runner.getPid());
    EXPECT_TRUE(hasLine(log, "DBG PipeReaderUnix::readOneLine Timeout reading: pid=" + pid));
    EXPECT_TRUE(hasLine(log, "NTC PipeReaderUnix::getReturnCode pid " + pid + " timed out. cleanupOnTimeout=1"));
    // SIGTERM sufficed, so the escalation message must be absent.
    EXPECT_EQ(std::string::npos, log.find("killing child process"));
}

TEST_F(RunnerTest, KillsAChildThatIgnoresTermination)
{
    // The child prints once it ignores SIGTERM, so the test never signals too early.
    PipeReaderUnix runner(Args{"sh", "-c", "trap '' TERM; echo ready; exec sleep 60"}, kLongLimit, "");
    char line[16];
    // Reading "ready" first ensures the trap is in place before cleanup sends a signal.
    ASSERT_EQ(0, runner.readOneLine(line, sizeof line));
    EXPECT_STREQ("ready\n", line);
    // The shell ignores SIGTERM and exec keeps that disposition for sleep, so cleanup must
    // escalate; it returns the raw status of SIGKILL.
    EXPECT_EQ(SIGKILL, runner.cleanup());
    EXPECT_EQ(PipeReaderUnix::SIGNALED, runner.getExitKind());
    EXPECT_TRUE(processGone(runner.getPid()));
    EXPECT_TRUE(hasLine(logText(), "ERR PipeReaderUnix::closePipe killing child process " +
                                       std::to_string(runner.getPid()) + " (sh) that may be stuck"));
    // A runner already cleaned up has nothing to close and gives -1.
    EXPECT_EQ(-1, runner.cleanup()) << "nothing left to close";
}

TEST_F(RunnerTest, TheChildStartsWithEverySignalAtItsDefault)
{
    struct Case {
        const char* name;
        int number;
        CallerSignal::Kind kind;
    };
    const Case cases[] = {
        {"SIGTERM ignored", SIGTERM, CallerSignal::Ignored},
        {"SIGTERM blocked", SIGTERM, CallerSignal::Blocked},
        {"SIGPIPE ignored", SIGPIPE, CallerSignal::Ignored},
        {"SIGPIPE blocked", SIGPIPE, CallerSignal::Blocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller's signal state stays in place for the whole case, while both runners start.
        const CallerSignal callerState(c.number, c.kind);
        {
            // A writer to a pipe nobody reads ends quietly by SIGPIPE.
            PipeReaderUnix runner(Args{"sh", "-c", "yes | head -n 1"}, kLongLimit, "");
            std::string output;
            EXPECT_EQ(0, runner.readAll(output));
            // Had yes inherited SIGPIPE ignored or blocked, its write would fail with EPIPE
            // instead. It would then print an error, which the merged standard error would put
            // into the output.
            EXPECT_EQ("y\n", output) << "no \"Broken pipe\" from yes";
        }
        {
            // The first SIGTERM ends the command.
            PipeReaderUnix runner(Args{"sh", "-c", "echo ready; exec sleep 60"}, kLongLimit, "");
            char line[16];
            ASSERT_EQ(0, runner.readOneLine(line, sizeof line));
            // An inherited ignored or blocked SIGTERM would force an escalation to SIGKILL, so
            // SIGTERM as the result shows the child began with the default.
            EXPECT_EQ(SIGTERM, runner.cleanup());
        }
    }
    // No case, in any caller state, needed SIGKILL.
    EXPECT_EQ(std::string::npos, logText().find("killing child process"));
}

TEST_F(RunnerTest, WhatTheCommandStartedEndsAtTheTimeLimit)
{
    // The shell waits for a grandchild, which would otherwise outlive it.
    PipeReaderUnix runner("sleep 37 & echo $!; wait; echo done", kShortLimit);
    char line[32];
    ASSERT_EQ(0, runner.readOneLine(line, sizeof line));
    // The first line is the grandchild's pid as printed by "echo $!".
    const pid_t grandchild = static_cast<pid_t>(std::atoi(line));
    ASSERT_GT(grandchild, 0) << line;
    EXPECT_EQ(-2, runner.getReturnCode(true));
    // The grandchild is not this process's child, so endsSoon watches /proc instead of waiting for
    // it.
    const bool ended = endsSoon(grandchild);
    EXPECT_TRUE(ended) << "sleep 37 still runs";
    // A leftover sleep is killed so that a failure does not leave a process behind.
    if (!ended)
        ::kill(grandchild, SIGKILL);
    EXPECT_EQ(std::string::npos, logText().find("killing child process")) << "SIGTERM was enough";
}

TEST_F(RunnerTest, AChildThatEndedInTimeIsNeverReportedAsTimedOut)
{
    // A zero limit has passed by the time the result is asked for.
    PipeReaderUnix runner(Args{"sh", "-c", "exit 4"}, ACE_Time_Value::zero, "");
    // Waiting without reaping ensures the child has exited before its result is asked for.
    awaitEnd(runner.getPid());
    EXPECT_TRUE(runner.isTimedOut());
    // Although the zero limit has passed, the child ended in time, so its exit status 4 comes back
    // rather than -2.
    EXPECT_EQ(4, runner.getReturnCode(true));
    EXPECT_EQ(PipeReaderUnix::EXITED, runner.getExitKind());
}

TEST_F(RunnerTest, ReportsOutputCutByTheTimeLimitAsAFailure)
{
    // Long enough for the first line to arrive on a busy machine.
    PipeReaderUnix runner(Args{"sh", "-c", "echo partial; exec sleep 60"}, ACE_Time_Value(3), "");
    std::string output;
    // With three seconds the first line arrives before the limit cuts the rest off: the read gives
    // -1, but the partial text stays in output.
    EXPECT_EQ(-1, runner.readAll(output));
    EXPECT_EQ("partial\n", output) << "what arrived is kept";
    EXPECT_EQ(-2, runner.getReturnCode(true));
}

TEST_F(RunnerTest, ClosingReapsAChildThatHasEnded)
{
    PipeReaderUnix runner(Args{"sh", "-c", "exit 5"}, kLongLimit, "");
    awaitEnd(runner.getPid());
    // cleanup reaps the already ended child and returns its exit status 5.
    EXPECT_EQ(5, runner.cleanup());
    EXPECT_EQ(PipeReaderUnix::EXITED, runner.getExitKind());
    // cleanup consumed the status, so getReturnCode has nothing left and gives -1.
    EXPECT_EQ(-1, runner.getReturnCode(true)) << "the status went to the clean-up";
    EXPECT_EQ(std::string::npos, logText().find("killing"));
}

TEST_F(RunnerTest, AProgramThatCannotBeRunEndsTheChildAlone)
{
    vlqtest::FdCapture ownStdout(1);
    // Unflushed output of the caller: a child that flushed it on its way out
    // would write it twice.
    std::printf("pending");
    // The path cannot exist, so the exec in the child fails.
    PipeReaderUnix runner(Args{"/nonexistent/vlq-program", "-x"}, kLongLimit, "");
    std::string output;
    EXPECT_EQ(0, runner.readAll(output));
    EXPECT_EQ("", output);
    // A failed exec shows as a normal exit with status kExecFailed and no output.
    EXPECT_EQ(PipeReaderUnix::kExecFailed, runner.getReturnCode(false));
    EXPECT_EQ(PipeReaderUnix::EXITED, runner.getExitKind());
    // "pending" appears exactly once, so the failing child did not flush the copy of the stdio
    // buffer it inherited.
    EXPECT_EQ("pending", ownStdout.text());
}

TEST_F(RunnerTest, WithoutACommandNothingIsStarted)
{
    // Four ways to have no command: a null text, an empty text, an empty argument list, and an
    // empty program name.
    std::vector<std::unique_ptr<PipeReaderUnix>> runners;
    runners.push_back(std::make_unique<PipeReaderUnix>(nullptr, kLongLimit));
    runners.push_back(std::make_unique<PipeReaderUnix>("", kLongLimit));
    runners.push_back(std::make_unique<PipeReaderUnix>(Args{}, kLongLimit, ""));
    runners.push_back(std::make_unique<PipeReaderUnix>(Args{"", "x"}, kLongLimit, ""));
    for (const auto& runner : runners) {
        std::string output;
        char line[8];
        // With no child there is no pid, and every operation gives -1.
        EXPECT_EQ(-1, runner->getPid());
        EXPECT_FALSE(runner->good());
        EXPECT_EQ(-1, runner->readAll(output));
        EXPECT_EQ(-1, runner->readOneLine(line, sizeof line));
        EXPECT_EQ(-1, runner->getReturnCode(true));
        EXPECT_EQ(-1, runner->cleanup());
    }
    const auto lines = proxytest::logLines(logText());
    // Each of the four runners logs both error lines once; the missing command shows as nothing
    // after "command ".
    EXPECT_EQ(4, std::count(lines.begin(), lines.end(),
                            "ERR PipeReaderUnix::openPipe Programmer error, no command to run"));
    EXPECT_EQ(4, std::count(lines.begin(), lines.end(), "ERR PipeReaderUnix::init Error executing command "));
}

TEST_F(RunnerTest, AnUnknownUserStartsNoChild)
{
    PipeReaderUnix runner(Args{"true"}, kLongLimit, "vlq-no-such-user");
    // The user lookup fails, so no child is started and there is no pid.
    EXPECT_EQ(-1, runner.getPid());
    EXPECT_EQ(-1, runner.getReturnCode(true));
    const std::string log = logText();
    EXPECT_NE(std::string::npos, log.find("Failed to find password struct for 'vlq-no-such-user' - "));
    EXPECT_TRUE(hasLine(log, "ERR PipeReaderUnix::init Error executing command true"));
}

// What the child sees of itself: user, groups, and whether a descriptor the
// caller left open (without close-on-exec) reached it.
TEST_F(RunnerTest, TheChildRunsAsTheUserWithItsGroupsAndNoInheritedDescriptors)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    // The descriptor is opened without O_CLOEXEC, so only the runner's own descriptor handling can
    // keep it from the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    const std::string probe = "id -u; id -G; test -e /proc/self/fd/" + std::to_string(leaked) +
                              " && echo inherited || echo closed";
    // "" runs without a switch, as root, while "nobody" is expected to have uid and gid 65534 on
    // the machine.
    for (const std::string user : {"", "nobody"}) {
        SCOPED_TRACE(user);
        PipeReaderUnix runner(Args{"sh", "-c", probe}, kLongLimit, user);
        std::string output;
        EXPECT_EQ(0, runner.readAll(output));
        EXPECT_EQ(0, runner.getReturnCode(false));
        std::istringstream lines(output);
        std::string uid;
        std::string groups;
        std::string descriptor;
        std::getline(lines, uid);
        std::getline(lines, groups);
        std::getline(lines, descriptor);
        // The probe's third line: the open descriptor must not reach the child in either run.
        EXPECT_EQ("closed", descriptor);
        if (user.empty()) {
            EXPECT_EQ("0", uid);
            continue;
        }
        EXPECT_EQ("65534", uid);
        EXPECT_EQ("65534", groups) << "only the user's own group; root's group 0 is gone";
    }
    ::close(leaked);
    EXPECT_TRUE(hasLine(logText(),
                        "DBG PipeReaderUnix::openPipe Found password struct for 'nobody': newGid=65534 newUid=65534"));
}

TEST_F(RunnerTest, TheUserSwitchDropsTheCallersSupplementaryGroups)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    // In a child, whose groups the test may change: root's group 0 and the
    // group adm (4) as supplementary groups of the caller.
    const std::string text = vlqtest::runInChild([] {
        // Groups 0 and 4 are given as supplementary groups that the switch to nobody must drop.
        const gid_t callerGroups[] = {0, 4};
        // setgroups changes only this child, leaving the groups of the process running the other
        // cases as they were.
        if (::setgroups(2, callerGroups) != 0)
            return std::string("setgroups failed: ") + std::strerror(errno);
        PipeReaderUnix runner(Args{"id", "-G"}, kLongLimit, "nobody");
        std::string output;
        runner.readAll(output);
        return output + "status " + std::to_string(runner.getReturnCode(false));
    });
    EXPECT_EQ("65534\nstatus 0", text) << "only the target's own group";
}

TEST_F(RunnerTest, AChildThatCannotSwitchUsersSaysWhy)
{
    // Without the right to set groups (root drops to nobody first), asking
    // for a switch.
    const auto body = [this] {
        logText();
        PipeReaderUnix runner(Args{"true"}, kLongLimit, "nobody");
        // The child fails at setgroups and exits with 125, which getReturnCode reports as an
        // ordinary exit status.
        const int code = runner.getReturnCode(false);
        return "status " + std::to_string(code) + "\n" + logText();
    };
    // The body runs in another process, so its status and log come back as one text that the
    // checks below parse.
    const std::string text = ::geteuid() == 0 ? vlqtest::runAsNobody(body) : vlqtest::runInChild(body);
    VLQTEST_SKIP_IF_UNAVAILABLE(text);
    // rfind at position 0 checks that the text starts with the status line.
    EXPECT_EQ(0u, text.rfind("status 125\n", 0)) << text;
    EXPECT_TRUE(hasLine(text, "ERR PipeReaderUnix::openPipe Failed to set supplementary groups - Operation not "
                              "permitted"))
        << text;
}

TEST_F(RunnerTest, TheManagerReportsFailuresWithTheCommand)
{
    SystemCallerManager failing("echo some output; exit 4", kLongLimit);
    std::string output;
    // In the text form through the manager, the whole output arrives in one read.
    EXPECT_EQ(0, failing.read(output));
    EXPECT_EQ("some output\n", output);
    EXPECT_EQ(-1, failing.read(output)) << "nothing left";
    // Exit status 4 is returned and logged with the given text and the command.
    EXPECT_EQ(4, failing.printErrorOnFailure("Running the probe"));
    SystemCallerManager succeeding(Args{"true"}, kLongLimit);
    // In the argument form the manager reports an empty command text.
    EXPECT_EQ("", succeeding.getCommand());
    EXPECT_EQ(0, succeeding.printErrorOnFailure("Running true"));
    const auto lines = proxytest::logLines(logText());
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                            "ERR SystemCallerManager::printErrorOnFailure Running the probe. return code 4 cmd echo "
                            "some output; exit 4."));
    // A zero status logs nothing, so "Running true" never appears.
    EXPECT_EQ(0, std::count_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.find("Running true") != std::string::npos; }));
}

} // namespace
