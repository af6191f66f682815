#include "LogFilesRotator.h"

#include <ace/Log_Msg.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Singleton.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "IoUtil.h"
#include "LogDirectory.h"
#include "LogUtil.h"
#include "LoggingLock.h"

namespace VLQ {

namespace {

constexpr int kIdleSeconds = 10;
const char* const kLegacyDirectory = "kestrelmap";

std::string numberedName(const std::string& path, unsigned number)
{
    return path + "." + std::to_string(number);
}

// The live file's size; nothing when it is missing or cannot be measured,
// which means there is nothing to rotate.
std::optional<uint64_t> liveSize(const std::string& path)
{
    const int64_t size = IoUtil::fileSize(path);
    if (size < 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(size);
}

bool overLimit(const std::string& path, uint64_t maxSize)
{
    const std::optional<uint64_t> size = liveSize(path);
    return size && *size > maxSize;
}

// No entry at all at the path (a file deleted while held open).
bool isMissing(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Deletes the live file (fewer than 2 files kept) or moves it to "<path>.1"
// after the copies have moved up; 0, or the errno of a failed move.
int retireLiveFile(const std::string& path, unsigned maxFiles)
{
    if (maxFiles < 2) {
        std::remove(path.c_str());
        return 0;
    }
    return std::rename(path.c_str(), LogFilesRotator::shiftNumberedFiles(path, maxFiles).c_str()) == 0 ? 0 : errno;
}

// Reopens the stream on the path: a new file once the old one is gone, else
// the same file for appending, so that a file not moved keeps its lines.
void reopen(std::ofstream& out, const std::string& path, bool gone)
{
    out.clear();
    out.open(path, gone ? std::ios::out | std::ios::trunc : std::ios::out | std::ios::app);
}

void reportNotMoved(const char* label, const std::string& path, int err)
{
    if (err != 0) {
        LogUtil::logError(label, "Unable to rotate file %s: %s\n", path.c_str(), std::strerror(err));
    }
}

// A held-open file that was deleted: its stream is reopened on a new file,
// or the logger would write into the deleted one for ever.
void reopenMissing(const std::string& path, ACE_Log_Msg* logger)
{
    bool reopened = false;
    {
        LoggingLock lock(logger);
        auto* out = dynamic_cast<std::ofstream*>(logger->msg_ostream());
        if (out == nullptr) {
            return;
        }
        out->close();
        // Appending creates the new file, yet empties none that appeared since.
        reopen(*out, path, false);
        reopened = out->good();
    }
    if (reopened) {
        LogUtil::logInfo("LogFilesRotator::rotateOpenFile", "Reopened log file %s: it was missing\n", path.c_str());
    }
}

} // namespace

void LogFilesRotator::LogRotationItem::rotate()
{
    try {
        const ACE_Time_Value now = ACE_OS::gettimeofday();
        if (lastRotation != ACE_Time_Value::zero && now < lastRotation + interval) {
            return;
        }
        lastRotation = now;
        if (logger != nullptr) {
            rotateOpenFile(path, logger, maxFiles, maxSize);
        } else {
            rotateBySize(path, maxFiles, maxSize);
        }
    } catch (const std::exception& e) {
        LogUtil::logError("LogFilesRotator::LogRotationItem::rotate", "log rotation exception: %s\n", e.what());
    } catch (...) {
        LogUtil::logError("LogFilesRotator::LogRotationItem::rotate",
                          "log rotation: unexpected exception! Error: %u\n", static_cast<unsigned>(errno));
    }
}

LogFilesRotator* LogFilesRotator::instance()
{
    return ACE_Singleton<LogFilesRotator, ACE_Recursive_Thread_Mutex>::instance();
}

LogFilesRotator::LogFilesRotator()
    : Task("LogFilesRotator", 1, ACE_Time_Value(kIdleSeconds), std::weak_ptr<TaskWatchdog>())
{
    myTypeIs("VLQ::LogFilesRotator");
    retireLegacyDirectory();
    start();
}

LogFilesRotator::~LogFilesRotator()
{
    stopPasses();
    stop(true);
}

void LogFilesRotator::stopPasses()
{
    // Waits for a pass in progress; later passes do nothing.
    std::lock_guard<std::mutex> lock(mx_items_);
    stopped_ = true;
}

void LogFilesRotator::retireLegacyDirectory()
{
    const std::string legacy = getLogDirectory() + "/" + kLegacyDirectory;
    std::error_code error;
    // A link to a directory counts; remove_all then removes the link alone.
    if (!std::filesystem::is_directory(legacy, error)) {
        return;
    }
    std::filesystem::remove_all(legacy, error);
    if (error) {
        LogUtil::logError("LogFilesRotator::LogFilesRotator", "Failed to remove legacy %s direcotry: %s\n",
                          legacy.c_str(), error.message().c_str());
    } else {
        LogUtil::logInfo("LogFilesRotator::LogFilesRotator", "Retired legacy %s directory\n", legacy.c_str());
    }
}

void LogFilesRotator::addFile(const std::string& path, ACE_Log_Msg* logger, unsigned maxFiles, size_t maxSize,
                              const ACE_Time_Value& interval)
{
    LogRotationItem item;
    item.path = path;
    item.logger = logger;
    item.maxFiles = maxFiles;
    item.maxSize = maxSize;
    item.interval = interval;
    item.rotate();
    std::lock_guard<std::mutex> lock(mx_items_);
    items_[path] = item;
}

void LogFilesRotator::removeFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mx_items_);
    items_.erase(path);
}

std::unordered_map<std::string, LogFilesRotator::LogRotationItem> LogFilesRotator::items()
{
    std::lock_guard<std::mutex> lock(mx_items_);
    return items_;
}

void LogFilesRotator::onTimeout()
{
    std::lock_guard<std::mutex> lock(mx_items_);
    if (stopped_) {
        return;
    }
    for (auto& entry : items_) {
        entry.second.rotate();
    }
}

const char* LogFilesRotator::typeName() const
{
    return "VLQ::LogFilesRotator";
}

std::string LogFilesRotator::shiftNumberedFiles(const std::string& path, unsigned maxFiles)
{
    unsigned count = 0;
    for (std::string name = path; IoUtil::exists(name); name = numberedName(path, count)) {
        ++count;
    }
    const std::string first = numberedName(path, 1);
    if (count == 0) {
        // No live file: nothing moves, and no kept copy is given up for it.
        return first;
    }
    // A count of 0 keeps no copy, as 1 does.
    const unsigned copies = maxFiles == 0 ? 0 : maxFiles - 1;
    for (unsigned n = count < maxFiles ? count : copies; n > 1; --n) {
        const std::string newer = numberedName(path, n - 1);
        const std::string older = numberedName(path, n);
        std::remove(older.c_str());
        std::rename(newer.c_str(), older.c_str());
    }
    std::remove(first.c_str());
    return first;
}

void LogFilesRotator::rotateOpenFile(const std::string& path, ACE_Log_Msg* logger, unsigned maxFiles,
                                     uint64_t maxSize)
{
    if (isMissing(path)) {
        reopenMissing(path, logger);
        return;
    }
    const std::optional<uint64_t> size = liveSize(path);
    if (!size || (maxSize != 0 && *size <= maxSize)) {
        return;
    }
    int err = 0;
    {
        LoggingLock lock(logger);
        auto* out = dynamic_cast<std::ofstream*>(logger->msg_ostream());
        if (out != nullptr && out->fail()) {
            // A stream that cannot be reopened would cost a kept copy for nothing.
            return;
        }
        if (out != nullptr) {
            out->close();
        }
        err = retireLiveFile(path, maxFiles);
        if (out != nullptr) {
            reopen(*out, path, err == 0);
        }
    }
    // Written once the lock is released, so that it lands in the reopened file.
    reportNotMoved("LogFilesRotator::rotateOpenFile", path, err);
}

void LogFilesRotator::rotateBySize(const std::string& path, unsigned maxFiles, uint64_t maxSize)
{
    if (maxSize != 0 && overLimit(path, maxSize)) {
        retireLiveFile(path, maxFiles);
    }
}

void LogFilesRotator::rotateClosedFile(const std::string& path, unsigned maxFiles)
{
    if (!IoUtil::exists(path)) {
        return;
    }
    if (retireLiveFile(path, maxFiles) != 0) {
        LogUtil::logError("LogFilesRotator::rotateClosedFile", "Unable to rotate file %s\n", path.c_str());
    }
}

void LogFilesRotator::rotateStream(std::ofstream& out, const std::string& path, unsigned maxFiles,
                                   uint64_t maxSize)
{
    if (out.fail() || !liveSize(path)) {
        return;
    }
    const int64_t size = IoUtil::fileSize(out);
    if (size < 0 || (maxSize != 0 && static_cast<uint64_t>(size) <= maxSize)) {
        return;
    }
    out.close();
    const int err = retireLiveFile(path, maxFiles);
    reopen(out, path, err == 0);
    reportNotMoved("LogFilesRotator::rotateStream", path, err);
}

} // namespace VLQ
