// Numbered file families, unique directories and the exclusive writers of
// IoUtil.
//
// Slot 0 of a family is its plain name, slot n its numbered name; rotation
// and creation name the slots alike, so every slot that is created can be
// rotated later.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>

#include "Dir.h"
#include "FileName.h"
#include "IoUtil.h"
#include "IoUtilFailure.h"
#include "LogUtil.h"
#include "Random.h"
#include "String.h"

namespace {

const char* const kStrictLabel = "IoUtil::getExclusiveWriteStrict";
constexpr uint32_t kLastSlot = std::numeric_limits<uint32_t>::max();

// Digits of a family of `count` generations: none below 10, otherwise one
// less than the count has.
uint32_t rotationWidth(uint32_t count)
{
    uint32_t digits = 0;
    for (uint32_t rest = count; rest != 0; rest /= 10) {
        ++digits;
    }
    return count < 10 ? 0 : digits - 1;
}

std::string slotName(const std::string& path, uint32_t slot, uint32_t width)
{
    return slot == 0 ? path : IoUtil::numberedName(path, slot, width);
}

// Any kind of entry, a symbolic link itself included.
bool entryExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// How many slots in a row are taken, from `first` upward.
uint32_t takenRun(const std::string& path, uint32_t first, uint32_t width, bool (*present)(const std::string&))
{
    uint32_t run = 0;
    for (uint32_t slot = first; present(slotName(path, slot, width)); ++slot) {
        ++run;
        if (slot == kLastSlot) {
            break;
        }
    }
    return run;
}

// Moves slots count-2 down to 0 one slot up, each one `present` finds.
void shiftSlots(const std::string& path, uint32_t count, uint32_t width, bool (*present)(const std::string&))
{
    for (uint32_t slot = count - 1; slot-- > 0;) {
        const std::string from = slotName(path, slot, width);
        if (present(from)) {
            ::rename(from.c_str(), slotName(path, slot + 1, width).c_str());
        }
    }
}

// A random pause below 0.1 s, so that two processes seldom test a name at
// the same moment.
void pauseBriefly()
{
    const uint32_t micros = Random::uniform(100000);
    struct timespec pause {
        0, static_cast<long>(micros) * 1000L
    };
    ::nanosleep(&pause, nullptr);
}

// The strict writer's work. The file is opened without following a link at
// its name (and only when it is new, with `mustBeNew`) and must be a regular
// file; the stream then opens that very file through the descriptor, so a
// name swapped meanwhile is not followed either.
void openForWriting(std::ofstream& out, const std::string& path, bool mustBeNew)
{
    IoUtil::makePath(VLQ::FileName(path).directory);
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (mustBeNew ? O_EXCL : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    int err = errno;
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        // A pipe or device would block or end the process on writing.
        err = EINVAL;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        LogUtil::logDebug(kStrictLabel, "Oops: invalid handle! Failed to open %s. %s: %s\n", path.c_str(), "open",
                          std::strerror(err));
        VLQ::throwIoUtilFailure(787, kStrictLabel, path, err);
    }
    if (out.is_open()) {
        out.close();
    }
    out.clear();
    out.open("/proc/self/fd/" + std::to_string(fd), std::ios::out | std::ios::trunc);
    const int openErr = errno;
    if (::close(fd) != 0) {
        LogUtil::logDebug(kStrictLabel, "%s: %s\n", "ACE_OS::close", std::strerror(errno));
    }
    if (!out.good()) {
        LogUtil::logDebug(kStrictLabel, "Oops: failed to open %s. %s: %s\n", path.c_str(), "oFile.open",
                          std::strerror(openErr));
        VLQ::throwIoUtilFailure(806, kStrictLabel, path, openErr);
    }
}

} // namespace

std::string IoUtil::numberedName(const std::string& path, uint32_t number, uint32_t digits)
{
    VLQ::FileName name(path);
    name.base.appendFormat("_%0*u", static_cast<int>(digits), number);
    return name.fullPath();
}

void IoUtil::removeNumberedFiles(const std::string& path, uint32_t first, uint32_t last, uint32_t digits)
{
    if (first > last) {
        return;
    }
    for (uint32_t slot = first;; ++slot) {
        remove(slotName(path, slot, digits));
        if (slot == last) {
            return;
        }
    }
}

void IoUtil::appendToNextFile(const std::string& basePath, const std::string& text, uint32_t maxSize, int32_t digits)
{
    static const char* const label = "IoUtil::appendToNextFile";
    const uint32_t width = digits < 0 ? 0 : static_cast<uint32_t>(digits);
    // Numbers stop where 32 bits do.
    uint64_t limit = digits < 0 ? 0 : 1;
    for (int32_t i = 0; i < digits && limit <= kLastSlot; ++i) {
        limit *= 10;
    }
    limit = std::min<uint64_t>(limit, uint64_t(kLastSlot) + 1);
    auto fileNumbered = [&](uint64_t n) { return numberedName(basePath, static_cast<uint32_t>(n), width); };
    auto appendTo = [&](const std::string& file) {
        ensureFileExists(file, false);
        appendToTextFile(file, text);
    };

    uint64_t first = 0;
    while (first < limit && !exists(fileNumbered(first))) {
        ++first;
    }
    if (first == limit) {
        appendTo(fileNumbered(0));
        return;
    }
    // No file could ever take the text: stop before creating empty ones.
    if (text.size() > maxSize) {
        LogUtil::logError(label, "Too many files - not writing to %s\n", basePath.c_str());
        return;
    }
    for (uint64_t i = first;;) {
        const std::string file = fileNumbered(i);
        ensureFileExists(file, false);
        struct stat st;
        const bool room = ::stat(file.c_str(), &st) == 0 && text.size() + uint64_t(st.st_size) <= maxSize;
        if (i == limit - 1 && exists(fileNumbered(0))) {
            LogUtil::logError(label, "Too many files - not writing to %s\n", basePath.c_str());
            return;
        }
        if (room) {
            appendToTextFile(file, text);
            return;
        }
        i = i + 1 == limit ? 0 : i + 1;
    }
}

void IoUtil::getUniqueDir(std::string& path, uint32_t count, bool rotate)
{
    static const char* const label = "IoUtil::getUniqueDir";
    if (path.empty()) {
        return;
    }
    const uint32_t width = rotationWidth(count);
    if (rotate && count != 0) {
        // Dir::deleteDirectory unlinks a slot that is a link, leaving its target.
        const uint32_t stale = takenRun(path, count, width, &IoUtil::isAccessibleDir);
        if (isAccessibleDir(slotName(path, count - 1, width))) {
            Dir::deleteDirectory(slotName(path, count - 1, width));
        }
        for (uint32_t n = 0; n < stale; ++n) {
            Dir::deleteDirectory(slotName(path, count + n, width));
        }
        shiftSlots(path, count, width, &IoUtil::isAccessibleDir);
    }
    int err = EEXIST;
    for (uint32_t slot = 0; slot < count; ++slot) {
        const std::string candidate = slotName(path, slot, width);
        const int enterErr = enterError(candidate);
        if (enterErr == 0 || enterErr == EACCES) {
            continue;
        }
        if (::mkdir(candidate.c_str(), 0755) == 0) {
            path = candidate;
            LogUtil::logDebug(label, "Created directory %s\n", path.c_str());
            return;
        }
        err = errno;
    }
    VLQ::throwIoUtilFailure(608, label, path, err);
}

void IoUtil::getExclusiveWriteStrict(std::ofstream& out, const std::string& path)
{
    openForWriting(out, path, false);
}

void IoUtil::getExclusiveWriteSoft(std::ofstream& out, std::string& path)
{
    static const char* const label = "IoUtil::getExclusiveWriteSoft";
    int err = EEXIST;
    try {
        for (uint32_t slot = 0; slot <= 99; ++slot) {
            const std::string candidate = slotName(path, slot, 2);
            try {
                getExclusiveWriteStrict(out, candidate);
                path = candidate;
                return;
            } catch (const VLQ::FileOpenFailure& e) {
                // taken or unwritable: try the next name
                err = e.getErrno();
            }
        }
    } catch (...) {
        // any other failure ends the search
        err = errno;
    }
    LogUtil::logDebug(label, "%s: %s\n", "Exception", std::strerror(err));
    VLQ::throwIoUtilFailure(843, label, path, err);
}

void IoUtil::getExclusiveNewWriteSoft(std::ofstream& out, std::string& path, uint32_t count, bool rotate)
{
    static const char* const label = "IoUtil::getExclusiveNewWriteSoft";
    try {
        const uint32_t width = rotationWidth(count);
        if (rotate && count != 0) {
            const uint32_t taken = takenRun(path, count - 1, width, &entryExists);
            if (taken != 0) {
                removeNumberedFiles(path, count - 1, count - 2 + taken, width);
            }
            shiftSlots(path, count, width, &entryExists);
        }
        for (uint32_t slot = 0; slot < count; ++slot) {
            pauseBriefly();
            const std::string candidate = slotName(path, slot, width);
            if (entryExists(candidate)) {
                continue;
            }
            LogUtil::logDebug(label, "About to call getExclusiveWriteStrict(%s)\n", candidate.c_str());
            try {
                openForWriting(out, candidate, true);
            } catch (const VLQ::FileOpenFailure&) {
                continue;
            }
            LogUtil::logDebug(label, "Success!\n");
            path = candidate;
            return;
        }
        VLQ::throwIoUtilFailure(925, label, path, EEXIST);
    } catch (const std::exception& e) {
        const int err = errno;
        LogUtil::logDebug(label, "Exception: %s\n", e.what());
        VLQ::throwIoUtilFailure(929, label, path, err);
    } catch (...) {
        const int err = errno;
        LogUtil::logDebug(label, "%s: %s\n", "Exception", std::strerror(err));
        VLQ::throwIoUtilFailure(936, label, path, err);
    }
}
