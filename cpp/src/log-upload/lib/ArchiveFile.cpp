/*
 * Opens the archive once and keeps the fstat result from open, so later checks compare against it.
 * changeSinceOpen runs fstat again on the same descriptor, while replacedAtPath runs stat on the
 * path by name. A failed open leaves fd_ at -1, opened_ zeroed and the reason in openError_.
 */
#include "ArchiveFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Both seconds and nanoseconds are compared, so a change within the same second still counts.
bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

ArchiveFile::ArchiveFile(const std::filesystem::path& path) : path_(path)
{
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        openError_ = std::strerror(errno);
        return;
    }
    // A descriptor that fails fstat or is not a regular file is closed below and opened_ cleared,
    // so size() then reports 0.
    if (::fstat(fd, &opened_) != 0) {
        openError_ = std::strerror(errno);
    } else if (!S_ISREG(opened_.st_mode)) {
        openError_ = "not a regular file";
    } else {
        fd_ = fd;
        return;
    }
    ::close(fd);
    opened_ = {};
}

ArchiveFile::~ArchiveFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<std::string> ArchiveFile::changeSinceOpen() const
{
    struct stat now = {};
    if (fd_ < 0 || ::fstat(fd_, &now) != 0)
        return std::string("its status cannot be read");
    // For example, "its size went from 100 to 120 bytes".
    if (now.st_size != opened_.st_size)
        return "its size went from " + std::to_string(opened_.st_size) + " to " + std::to_string(now.st_size) +
               " bytes";
    if (!sameTime(now.st_mtim, opened_.st_mtim))
        return std::string("it was written to");
    // Renamed over, linked, unlinked, or its owner or mode changed.
    if (!sameTime(now.st_ctim, opened_.st_ctim))
        return std::string("its status changed (it was renamed over, unlinked or its attributes set)");
    return std::nullopt;
}

bool ArchiveFile::replacedAtPath() const
{
    struct stat now = {};
    if (::stat(path_.c_str(), &now) != 0)
        return false;
    // The same device and inode means the same file even after a rename; a different pair means
    // the path now names another file.
    return now.st_dev != opened_.st_dev || now.st_ino != opened_.st_ino;
}
