#pragma once
// ArchiveFile: an archive opened once, read-only, for the whole upload. Its
// digest is computed from this descriptor and its body is read from it, so
// the bytes sent are the bytes hashed whatever happens to the path meanwhile.
// It keeps what fstat showed at open (size, modification and change time), so
// that a change while it was read is told afterwards, the way tar tells "file
// changed as we read it".
//
// Promises: nothing throws. A path that cannot be opened or is not a regular
// file leaves the object closed with the reason in openError(); a FIFO or a
// device is never waited on (opened non-blocking, then refused by its type).
// The descriptor is closed with the object.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class ArchiveFile {
public:
    explicit ArchiveFile(const std::filesystem::path& path);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The system's text, or "not a regular file"; empty when open.
    const std::string& openError() const { return openError_; }
    const std::filesystem::path& path() const { return path_; }
    // -1 when not open.
    int fd() const { return fd_; }
    // Bytes at open.
    uint64_t size() const { return static_cast<uint64_t>(opened_.st_size); }

    // None while fstat still shows the size, modification time and change
    // time seen at open; otherwise what differs (also when fstat fails).
    std::optional<std::string> changeSinceOpen() const;
    // The path now names another file than the one opened (a missing path
    // names none, so it is not "another").
    bool replacedAtPath() const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::string openError_;
    struct stat opened_ = {};
};
