#pragma once
// Makes one CA file the whole trusted store (/etc/ssl/certs, where libcurl
// finds its default CA bundle and CA path) for the calling thread and the
// threads it starts, inside a private mount namespace. The destructor puts
// the thread back into the process's own namespace; the private one dies
// with it (or with the process). The real /etc/ssl/certs is never changed.
// Needs root (CAP_SYS_ADMIN).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "ScratchDir.h"

namespace httptest {

class PrivateCaStore {
public:
    static constexpr const char* STORE = "/etc/ssl/certs";
    static constexpr const char* BUNDLE = "ca-certificates.crt";

    explicit PrivateCaStore(const std::filesystem::path& caFile) { active_ = enter(caFile); }
    ~PrivateCaStore()
    {
        // setns moves the working directory to "/": put it back.
        if (entered_ && setns(processNamespace_, CLONE_NEWNS) == 0 && workingDir_ >= 0)
            (void)fchdir(workingDir_);
        if (processNamespace_ >= 0)
            close(processNamespace_);
        if (workingDir_ >= 0)
            close(workingDir_);
    }
    PrivateCaStore(const PrivateCaStore&) = delete;
    PrivateCaStore& operator=(const PrivateCaStore&) = delete;

    bool active() const { return active_; }
    const std::string& error() const { return error_; }

private:
    bool enter(const std::filesystem::path& caFile)
    {
        std::error_code copyError;
        std::filesystem::copy_file(caFile, store_.path() / BUNDLE, copyError);
        if (copyError) {
            error_ = "cannot copy " + caFile.string() + ": " + copyError.message();
            return false;
        }
        workingDir_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        processNamespace_ = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (processNamespace_ < 0)
            return fail("open /proc/self/ns/mnt");
        if (unshare(CLONE_NEWNS) != 0)
            return fail("unshare(CLONE_NEWNS)");
        entered_ = true;
        // Nothing mounted here may reach the process's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fail("mount --make-rprivate /");
        if (mount(store_.path().c_str(), STORE, nullptr, MS_BIND, nullptr) != 0)
            return fail(std::string("mount --bind over ") + STORE);
        return true;
    }
    bool fail(const std::string& step)
    {
        error_ = step + ": " + std::strerror(errno);
        return false;
    }

    ScratchDir store_;
    int processNamespace_ = -1;
    int workingDir_ = -1;
    bool entered_ = false;
    bool active_ = false;
    std::string error_;
};

} // namespace httptest
