#pragma once
// VLQ::LogFilesRotator: a one-worker Task that keeps log files within a size
// limit. Each registered file is checked at most once per its own interval,
// on the worker's idle timeouts (every 10 s); a file over its limit becomes
// "<path>.1" after the older copies move up one number ("<path>.2", ...),
// keeping at most maxFiles files in all, the live one included. With
// maxFiles below 2 the file is deleted instead.
//
// A file held open by a logger is closed, moved and reopened under ACE's
// logging lock, so no line is written in between and none is lost; when it
// cannot be moved it is reopened for appending, never emptied, and an ERR
// line says why. A held-open file that was deleted is reopened as a new file
// (an INF line says so). Otherwise a live file that is missing or cannot be
// measured is left alone and no copy is touched.
//
// Construction removes the legacy "kestrelmap" folder of the log directory
// and starts the worker; destruction stops it at once. The process uses one
// rotator, instance(); addFile and removeFile may be called from any thread.
#include <ace/Time_Value.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Task.h"

class ACE_Log_Msg;

namespace VLQ {

class LogFilesRotator : public Task {
public:
    struct LogRotationItem {
        std::string path;
        ACE_Log_Msg* logger = nullptr; // null: nobody holds the file open
        unsigned maxFiles = 0;
        uint64_t maxSize = 0;          // 0: every interval when held open, never when closed
        ACE_Time_Value interval;
        ACE_Time_Value lastRotation;   // zero until the first check

        // Checks the file when its interval has passed since the last check.
        // Never throws: failures become ERR lines.
        void rotate();
    };

    // The process-wide rotator, built on first use and destroyed at exit.
    static LogFilesRotator* instance();

    LogFilesRotator();
    ~LogFilesRotator() override;

    // Checks the new item once at once (its interval starts now), then keeps
    // it, replacing an item of the same path.
    void addFile(const std::string& path, ACE_Log_Msg* logger, unsigned maxFiles, size_t maxSize,
                 const ACE_Time_Value& interval);
    void removeFile(const std::string& path);
    // Copies of the items, for inspection.
    std::unordered_map<std::string, LogRotationItem> items();

    // One pass over every item, unless stopped.
    void onTimeout() override;
    const char* typeName() const override;

    // Makes room for a new "<path>.1" within maxFiles files and returns that
    // name: the unbroken run path.1, path.2, ... moves up one number, the
    // copy that would pass the limit is deleted. maxFiles 0 keeps no copy,
    // as 1 does.
    static std::string shiftNumberedFiles(const std::string& path, unsigned maxFiles);
    // A file held open by the logger's output stream; a missing one is
    // reopened as a new file.
    static void rotateOpenFile(const std::string& path, ACE_Log_Msg* logger, unsigned maxFiles, uint64_t maxSize);
    // A closed file, when maxSize is not 0 and the file is larger.
    static void rotateBySize(const std::string& path, unsigned maxFiles, uint64_t maxSize);
    // A closed file, whatever its size.
    static void rotateClosedFile(const std::string& path, unsigned maxFiles);
    // A file written through `out`, when it has not failed and maxSize is 0
    // or the stream's size is above it; the stream is reopened on the path
    // (for appending when the file could not be moved).
    static void rotateStream(std::ofstream& out, const std::string& path, unsigned maxFiles, uint64_t maxSize);

protected:
    // Waits for a pass in progress to end; later passes do nothing.
    void stopPasses();

private:
    void retireLegacyDirectory();

    std::mutex mx_items_;
    std::unordered_map<std::string, LogRotationItem> items_;
    bool stopped_ = false;
};

} // namespace VLQ
