#pragma once
// InputFile: a file opened once, read-only, and judged on that descriptor, so
// that what is checked is what is read. Every file the programs take as input
// (configuration files, ".id", "auth.config", token files, the archive) is
// read through one.
//
// Promises: nothing throws. The open never waits (non-blocking, so a FIFO
// without a writer cannot hang the run); only a regular file of at most
// maxBytes (by fstat) is kept open, otherwise fault() says why and the
// descriptor is closed. read() takes at most maxBytes from the descriptor,
// whatever fstat said: a file that holds more (one that grew, one under
// /proc) is refused as too large. The descriptor is closed with the object.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "FileDescriptor.h"

class InputFile {
public:
    static constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

    enum class Fault { None, OpenFailed, NotRegular, TooLarge, ReadFailed };

    explicit InputFile(const std::filesystem::path& path, uint64_t maxBytes = kNoLimit);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    Fault fault() const { return fault_; }
    bool isOpen() const { return fd_.isOpen(); }
    // What is wrong, to follow "<path>: ": the system's text, "not a regular
    // file" or "larger than N bytes"; empty without a fault.
    std::string reason() const;
    // The same as a phrase to follow the path: "could not be read: <text>",
    // "is not a regular file" or "is larger than N bytes".
    std::string faultText() const;

    const std::filesystem::path& path() const { return path_; }
    // -1 when not open.
    int fd() const { return fd_.get(); }
    // Bytes by fstat at open.
    uint64_t size() const { return static_cast<uint64_t>(opened_.st_size); }

    // The content from offset 0; none (with the fault set) after a read error
    // or when the file holds more than maxBytes.
    std::optional<std::string> read();

    // None while fstat still shows the size, modification time and change
    // time seen at open; otherwise what differs (also when fstat fails).
    std::optional<std::string> changeSinceOpen() const;
    // The path still names the file that was opened.
    bool isAtPath() const;

private:
    void refuse(Fault fault, int error);

    std::filesystem::path path_;
    uint64_t maxBytes_;
    FileDescriptor fd_;
    Fault fault_ = Fault::None;
    // The errno of a failed open, fstat or read; 0 otherwise.
    int systemError_ = 0;
    struct stat opened_ = {};
};
