/*
 * Opens one path once, without waiting and close-on-exec, and both judges and reads the file
 * through that single descriptor. The constructor checks the descriptor with fstat, and refuse()
 * records the first fault with its errno, closes the descriptor and clears the saved status, so
 * later calls see a closed file. read() pulls the content with pread from offset 0, up to one byte
 * past the limit. reason() and faultText() turn the recorded fault into text. changeSinceOpen()
 * and isAtPath() compare fresh status with the status saved at open: the first through the
 * descriptor, the second through the path.
 */
#include "InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Bytes asked for per read.
const uint64_t kReadBlock = 64 * 1024;

// Nanoseconds are compared too, so two changes within the same second still count as different.
bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

// Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
InputFile::InputFile(const std::filesystem::path& path, uint64_t maxBytes)
    : path_(path), maxBytes_(maxBytes), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))
{
    if (!fd_.isOpen()) {
        refuse(Fault::OpenFailed, errno);
    } else if (::fstat(fd_.get(), &opened_) != 0) {
        refuse(Fault::OpenFailed, errno);
    } else if (!S_ISREG(opened_.st_mode)) {
        refuse(Fault::NotRegular, 0);
    } else if (size() > maxBytes_) {
        refuse(Fault::TooLarge, 0);
    }
}

void InputFile::refuse(Fault fault, int error)
{
    fault_ = fault;
    systemError_ = error;
    fd_.close();
    // Zeroed, so size() reports 0 once the file has been refused.
    opened_ = {};
}

std::string InputFile::reason() const
{
    switch (fault_) {
    case Fault::OpenFailed:
    case Fault::ReadFailed:
        return std::strerror(systemError_);
    case Fault::NotRegular:
        return "not a regular file";
    case Fault::TooLarge:
        return "larger than " + std::to_string(maxBytes_) + " bytes";
    case Fault::None:
        break;
    }
    return std::string();
}

std::string InputFile::faultText() const
{
    switch (fault_) {
    case Fault::OpenFailed:
    case Fault::ReadFailed:
        return "could not be read: " + reason();
    case Fault::NotRegular:
    case Fault::TooLarge:
        return "is " + reason();
    case Fault::None:
        break;
    }
    return std::string();
}

std::optional<std::string> InputFile::read()
{
    if (!fd_.isOpen())
        return std::nullopt;
    std::string text;
    // One byte beyond the limit tells a file that holds more than allowed.
    const uint64_t wanted = maxBytes_ == kNoLimit ? kNoLimit : maxBytes_ + 1;
    while (text.size() < wanted) {
        const size_t filled = text.size();
        const size_t block = static_cast<size_t>(std::min<uint64_t>(kReadBlock, wanted - filled));
        text.resize(filled + block);
        // pread at the filled offset reads from the file's start whatever the descriptor's
        // position, and leaves that position unchanged.
        const ssize_t got = ::pread(fd_.get(), &text[filled], block, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) {
            // The unused block is dropped so the interrupted read is retried at the same offset.
            text.resize(filled);
            continue;
        }
        if (got < 0) {
            refuse(Fault::ReadFailed, errno);
            return std::nullopt;
        }
        text.resize(filled + static_cast<size_t>(got));
        if (got == 0)
            break;
    }
    // Example: maxBytes 100 gives wanted 101; a 150-byte file fills 101 bytes, the loop stops, and
    // 101 > 100 refuses it. With kNoLimit this never fires.
    if (text.size() > maxBytes_) {
        refuse(Fault::TooLarge, 0);
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> InputFile::changeSinceOpen() const
{
    struct stat now = {};
    if (!fd_.isOpen() || ::fstat(fd_.get(), &now) != 0)
        return std::string("its status cannot be read");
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

bool InputFile::isAtPath() const
{
    struct stat now = {};
    if (!fd_.isOpen() || ::stat(path_.c_str(), &now) != 0)
        return false;
    // Matching device and inode means the same file; a file renamed over the path has another
    // inode, and a missing path gives false.
    return now.st_dev == opened_.st_dev && now.st_ino == opened_.st_ino;
}
