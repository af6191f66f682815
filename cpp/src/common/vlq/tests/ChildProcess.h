#pragma once
// Runs part of a test in a forked child, for what only a child may change:
// its user (runAsNobody), or its own mount namespace in which fixed system
// paths can be laid out on a tmpfs without touching the real machine. The
// child reports back as text; it never returns into the test framework.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vlqtest {

// The text the body returned in the child (an escaping exception becomes
// "exception: ..."); a failure is added when the child does not end normally.
inline std::string runInChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                ::_exit(2);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "child failed, output:\n" << text;
    return text;
}

// Gives the child its own mount namespace, with a fresh tmpfs on each of the
// directories, then runs the body there. "skip: ..." when the namespace
// cannot be set up.
inline std::string runWithPrivateDirs(const std::vector<std::string>& dirs, const std::function<std::string()>& body)
{
    return runInChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("skip: unshare: ") + std::strerror(errno);
        // No mount below may reach the parent's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip: private mounts: ") + std::strerror(errno);
        for (const std::string& dir : dirs) {
            if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755") != 0)
                return "skip: tmpfs on " + dir + ": " + std::strerror(errno);
        }
        return body();
    });
}

// Runs the body in a child that has dropped to the unprivileged user and
// group 65534, for a writer that is not root. "skip: ..." when it cannot.
inline std::string runAsNobody(const std::function<std::string()>& body)
{
    return runInChild([&]() -> std::string {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return std::string("skip: cannot drop to user 65534: ") + std::strerror(errno);
        return body();
    });
}

// Skips the calling test when the child could not be set up.
#define VLQTEST_SKIP_IF_UNAVAILABLE(text)                                                                  \
    if ((text).rfind("skip: ", 0) == 0)                                                                      \
    GTEST_SKIP() << (text)

} // namespace vlqtest
