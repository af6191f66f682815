#include "IoUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "FileDescriptor.h"
#include "IoUtilFailure.h"
#include "LogUtil.h"
#include "Random.h"

namespace {

// Paths longer than this are not returned cut short, but not at all.
constexpr size_t kPathBufferSize = 1024;

int openFile(const std::string& path, int flags, mode_t mode = 0)
{
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

// Writes every byte; 0, or the errno that stopped it with `written` telling
// how far it got.
int writeAll(int fd, const char* data, size_t size, size_t& written)
{
    written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        written += static_cast<size_t>(n);
    }
    return 0;
}

// Reads the descriptor to its end, handing each block to `sink` (which
// returns 0 or an errno); 0 at the end, else the errno that stopped it.
template <class Sink>
int readBlocks(int fd, Sink sink)
{
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        if (const int err = sink(block.data(), static_cast<size_t>(n))) {
            return err;
        }
    }
}

// Creates a new file named after the path with a random suffix and the given
// mode (less the umask); the descriptor (its name in `name`), or -1.
int createBeside(const std::string& path, mode_t mode, std::string& name)
{
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", Random::random());
        name = path + suffix;
        const int fd = openFile(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

const char* const kWriteLabel = "IoUtil::writeToTextFile";

// ERR line "Failed to <step> <path>: (<errno>) <text>".
void logWriteFailure(const char* step, const std::string& path, int err)
{
    LogUtil::logError(kWriteLabel, "Failed to %s %s: (%d) %s\n", step, path.c_str(), err, std::strerror(err));
}

} // namespace

void IoUtil::readFile(const std::string& path, std::string& out)
{
    FileDescriptor fd(openFile(path, O_RDONLY));
    if (!fd.isOpen()) {
        return;
    }
    std::string content;
    const int err = readBlocks(fd.get(), [&content](const char* data, size_t size) {
        content.append(data, size);
        return 0;
    });
    // Half a file is no content: the caller gets all of it or nothing.
    if (err == 0) {
        out += content;
    }
}

bool IoUtil::writeToTextFile(const std::string& path, const std::string& text)
{
    // An existing file is rewritten in place, keeping inode, owner and mode.
    // A new one holds a bearer token, so only its owner may read it.
    FileDescriptor fd(openFile(path, O_WRONLY | O_CREAT, 0600));
    if (!fd.isOpen()) {
        const int err = errno;
        logWriteFailure("open", path, err);
        VLQ::throwIoUtilFailure(646, kWriteLabel, path, err);
    }
    // Write before cutting: bytes that fail to land are reported and never
    // pass as a file of the right length. Overwriting an old file's blocks
    // also needs no new space, so a full disk cannot break a same-size rewrite.
    bool ok = true;
    size_t written = 0;
    if (const int err = writeAll(fd.get(), text.data(), text.size(), written)) {
        LogUtil::logError(kWriteLabel, "Failed to write to %s: ret=%lu: (%d) %s\n", path.c_str(),
                          static_cast<unsigned long>(written), err, std::strerror(err));
        ok = false;
    } else if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) {
        logWriteFailure("truncate", path, errno);
        ok = false;
    } else if (::fsync(fd.get()) != 0) {
        logWriteFailure("flush", path, errno);
        ok = false;
    }
    if (const int err = fd.close()) {
        logWriteFailure("close", path, err);
        ok = false;
    }
    return ok;
}

bool IoUtil::replaceFile(const std::string& path, const std::string& text)
{
    makePath(directoryPart(path));
    struct stat old;
    const bool hasOld = ::stat(path.c_str(), &old) == 0;
    std::string temporary;
    // Born with the old file's permissions, so no one who could not read the
    // old content can open the temporary while the new content is written;
    // fchmod then restores the bits the umask took away.
    FileDescriptor fd(createBeside(path, hasOld ? old.st_mode & 0777 : 0666, temporary));
    if (!fd.isOpen()) {
        return false;
    }
    size_t written = 0;
    bool ok = writeAll(fd.get(), text.data(), text.size(), written) == 0 &&
              (!hasOld || ::fchmod(fd.get(), old.st_mode & 07777) == 0) && ::fsync(fd.get()) == 0;
    ok = fd.close() == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void IoUtil::appendToTextFile(const std::string& path, const std::string& text)
{
    static const char* const label = "IoUtil::appendToTextFile";
    std::ofstream out(path.c_str(), std::ios::app);
    if (!out.is_open()) {
        const int err = errno;
        LogUtil::logDebug(label, "Failed to open %s. %s: %s\n", path.c_str(), "std::ofstream (name.c_str (), ios::app)",
                          std::strerror(err));
        VLQ::throwIoUtilFailure(698, label, path, err);
    }
    out << text;
}

bool IoUtil::exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IoUtil::isEmptyFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_size == 0;
}

int64_t IoUtil::fileSize(const std::string& path)
{
    FileDescriptor fd(openFile(path, O_RDONLY));
    struct stat st;
    // A directory opens for reading too, but its end offset is no size.
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return -1;
    }
    return static_cast<int64_t>(::lseek(fd.get(), 0, SEEK_END));
}

int64_t IoUtil::fileSize(std::ostream& out)
{
    out.seekp(0, std::ios::end);
    return static_cast<int64_t>(out.tellp());
}

int64_t IoUtil::fileSize(std::istream& in)
{
    in.seekg(0, std::ios::end);
    return static_cast<int64_t>(in.tellg());
}

int IoUtil::enterError(const std::string& dir)
{
    // Status and search permission tell what entering would, without
    // touching the process's working directory.
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    if (::faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) != 0) {
        return errno;
    }
    return 0;
}

void IoUtil::checkDir(const std::string& dir)
{
    static const char* const label = "IoUtil::checkDir";
    if (dir.empty()) {
        return;
    }
    const int enterErr = enterError(dir);
    if (enterErr == 0) {
        return;
    }
    if (enterErr == EACCES) {
        LogUtil::logDebug(label, "No access to %s. %s: %s\n", dir.c_str(), "chdir", std::strerror(enterErr));
        VLQ::throwIoUtilFailure(464, label, dir, enterErr);
    }
    if (::mkdir(dir.c_str(), 0755) != 0) {
        const int err = errno;
        LogUtil::logDebug(label, "Cannot create %s. %s: %s\n", dir.c_str(), "mkdir", std::strerror(err));
        VLQ::throwIoUtilFailure(472, label, dir, err);
    }
    LogUtil::logDebug(label, "Created directory %s\n", dir.c_str());
}

void IoUtil::makePath(const std::string& path)
{
    std::string prefix;
    for (const auto& field : VLQ::String<char>(path).split("/")) {
        prefix += field;
        checkDir(prefix);
        prefix += "/";
    }
}

std::string IoUtil::directoryPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return path.substr(0, slash);
}

void IoUtil::ensureFileExists(const std::string& path, bool truncate)
{
    static const char* const label = "IoUtil::ensureFileExists";
    makePath(directoryPart(path));
    if (!truncate && exists(path)) {
        return;
    }
    // Without the flag, append mode creates a missing file but never empties
    // one that appeared since the test above.
    std::ofstream out(path.c_str(), truncate ? std::ios::out | std::ios::trunc : std::ios::out | std::ios::app);
    if (!out.is_open()) {
        const int err = errno;
        LogUtil::logDebug(label, "No such file (%s). %s: %s\n", path.c_str(), "std::ofstream", std::strerror(err));
        VLQ::throwIoUtilFailure(428, label, path, err);
    }
}

bool IoUtil::isAccessibleDir(const std::string& path)
{
    return !path.empty() && enterError(path) == 0;
}

std::string IoUtil::getCurrentDir()
{
    char buffer[kPathBufferSize];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string IoUtil::executablePath()
{
    char buffer[kPathBufferSize];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A link that fills the buffer may have been cut: no path beats a wrong one.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(n));
}

bool IoUtil::copyFile(const std::string& source, const std::string& target)
{
    FileDescriptor in(openFile(source, O_RDONLY));
    struct stat st;
    // A directory opens for reading but cannot be read: keep the target whole.
    if (!in.isOpen() || ::fstat(in.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    // Opened without O_TRUNC and emptied only once it is known not to be the
    // source itself (same path, a hard or symbolic link to it), which the
    // copy would otherwise wipe out. Only regular files are emptied, as
    // O_TRUNC would do.
    FileDescriptor out(openFile(target, O_WRONLY | O_CREAT, 0666));
    struct stat targetSt;
    if (!out.isOpen() || ::fstat(out.get(), &targetSt) != 0 ||
        (targetSt.st_dev == st.st_dev && targetSt.st_ino == st.st_ino) ||
        (S_ISREG(targetSt.st_mode) && ::ftruncate(out.get(), 0) != 0)) {
        return false;
    }
    const int err = readBlocks(in.get(), [&out](const char* data, size_t size) {
        size_t written = 0;
        return writeAll(out.get(), data, size, written);
    });
    return out.close() == 0 && err == 0;
}

void IoUtil::remove(const std::string& path)
{
    ::remove(path.c_str());
}

void IoUtil::sanitizeFileName(std::string& text)
{
    for (char& c : text) {
        if (c != '\0' && std::strchr("/\\*?:|\"<> \n\r", c) != nullptr) {
            c = '_';
        }
    }
    for (size_t at = text.find(".."); at != std::string::npos; at = text.find("..", at + 1)) {
        text.replace(at, 2, "_");
    }
    for (size_t at = text.find("__"); at != std::string::npos; at = text.find("__", at)) {
        text.erase(at, 1);
    }
}

void IoUtil::sanitizeFileName(VLQ::String<char>& text)
{
    sanitizeFileName(static_cast<std::string&>(text));
}
