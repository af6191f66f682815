#pragma once
// FileDescriptor: owns an open file descriptor (or -1) and closes it on
// every way out unless it was closed explicitly first.
#include <unistd.h>

#include <cerrno>

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // 0, or the errno of a failed close (where delayed write errors show);
    // 0 when already closed.
    int close()
    {
        if (fd_ < 0) {
            return 0;
        }
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};
