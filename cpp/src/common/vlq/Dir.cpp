#include "Dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <ace/Dirent_Selector.h>

#include "CheckedGuard.h"
#include "FileDescriptor.h"
#include "IoUtilFailure.h"
#include "LogUtil.h"

std::string Dir::listDir;
uint16_t Dir::includeMask = 0;
uint16_t Dir::excludeMask = 0;
bool Dir::withDots = false;
std::function<void(const std::string&)> Dir::entryChecked;
ACE_Recursive_Thread_Mutex Dir::m_;

namespace {

const char* const kDeleteLabel = "Dir::deleteDirectory";

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void logListFailure(const std::string& dir, int err)
{
    LogUtil::logDebug("Dir::getList", "Failed to list the directory %s. errno: %d. %s: %s\n", dir.c_str(), err,
                      "ACE_Dirent_Selector::open", std::strerror(err));
}

void logRemovalFailure(const char* label, const char* kind, const std::string& path, int err, const char* call)
{
    LogUtil::logDebug(label, "Failed to delete %s %s. errno: %d. %s: %s\n", kind, path.c_str(), err, call,
                      std::strerror(err));
}

// The walk's place: an open directory, one of its entries by name, and the
// entry's path as the log lines show it.
struct Entry {
    int parent;
    std::string name;
    std::string text;
};

void deleteTree(const Entry& entry, bool keepDirectory);

// The type of the entry itself, a link not followed; an entry whose type
// cannot be read is taken for a directory, whose opening then fails and is
// logged.
mode_t typeOf(const Entry& entry)
{
    struct stat st;
    return ::fstatat(entry.parent, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_mode & S_IFMT
                                                                                       : S_IFDIR;
}

void checked(const Entry& entry)
{
    if (Dir::entryChecked) {
        Dir::entryChecked(entry.text);
    }
}

// Removes a regular file or link itself; unlinking never follows a link.
void unlinkEntry(const Entry& entry)
{
    if (::unlinkat(entry.parent, entry.name.c_str(), 0) != 0) {
        logRemovalFailure(kDeleteLabel, "file", entry.text, errno, "::remove");
    }
}

// The names in the open directory but "." and "..".
std::vector<std::string> namesIn(int dir, const std::string& text)
{
    std::vector<std::string> names;
    const int copy = ::dup(dir);
    DIR* stream = copy < 0 ? nullptr : ::fdopendir(copy);
    if (stream == nullptr) {
        logListFailure(text, errno);
        if (copy >= 0) {
            ::close(copy);
        }
        return names;
    }
    while (const struct dirent* found = ::readdir(stream)) {
        const std::string name = found->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(stream);
    return names;
}

// Subdirectories first, then regular files and links; other entries stay.
void deleteContents(int dir, const std::string& text)
{
    std::vector<Entry> subdirectories;
    std::vector<Entry> files;
    for (const auto& name : namesIn(dir, text)) {
        Entry entry{dir, name, text + "/" + name};
        const mode_t type = typeOf(entry);
        if (type == S_IFDIR) {
            subdirectories.push_back(entry);
        } else if (type == S_IFREG || type == S_IFLNK) {
            files.push_back(entry);
        }
    }
    for (const auto& entry : subdirectories) {
        checked(entry);
        deleteTree(entry, false);
    }
    for (const auto& entry : files) {
        checked(entry);
        unlinkEntry(entry);
    }
}

// Opened without following a link: an entry swapped for one since its type
// was read fails to open and is left alone.
void deleteTree(const Entry& entry, bool keepDirectory)
{
    FileDescriptor dir(::openat(entry.parent, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.isOpen()) {
        deleteContents(dir.get(), entry.text);
    } else {
        logListFailure(entry.text, errno);
    }
    if (!keepDirectory && ::unlinkat(entry.parent, entry.name.c_str(), AT_REMOVEDIR) != 0) {
        logRemovalFailure(kDeleteLabel, "directory", entry.text, errno, "::rmdir");
    }
}

// The folder holding the path's last name, and that name. Trailing "/" are
// dropped, or they would make the system follow a link at that name; a path
// ending in "." or ".." (or "/" alone) is its own folder.
std::pair<std::string, std::string> splitLast(const std::string& path)
{
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return {path, "."};
    }
    const size_t slash = path.rfind('/', end);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = path.substr(start, end + 1 - start);
    if (name == "." || name == "..") {
        return {path, "."};
    }
    if (slash == std::string::npos) {
        return {".", name};
    }
    return {slash == 0 ? std::string("/") : path.substr(0, slash), name};
}

// The walk from the path given: a link there is removed itself, anything
// else is walked as a directory.
void deletePath(const std::string& path, bool keepDirectory)
{
    const auto [folder, name] = splitLast(path);
    FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen()) {
        const int err = errno;
        logListFailure(path, err);
        if (!keepDirectory) {
            logRemovalFailure(kDeleteLabel, "directory", path, err, "::rmdir");
        }
        return;
    }
    const Entry entry{parent.get(), name, path};
    const bool link = typeOf(entry) == S_IFLNK;
    checked(entry);
    if (link) {
        unlinkEntry(entry);
    } else {
        deleteTree(entry, keepDirectory);
    }
}

} // namespace

std::vector<std::string> Dir::getList(const std::string& dir, uint16_t include, uint16_t exclude, bool prefix,
                                      bool dots)
{
    // The filter reads the statics, so they stay ours until the scan is done.
    CheckedGuard<ACE_Recursive_Thread_Mutex> guard(m_, "m_", VLQ::kIoUtilSource, 104, "Dir::getList");
    includeMask = include;
    excludeMask = exclude;
    withDots = dots;
    listDir = dir.empty() ? std::string(".") : dir;

    std::vector<std::string> entries;
    ACE_Dirent_Selector scan;
    if (scan.open(listDir.c_str(), &Dir::selector) < 0) {
        logListFailure(listDir, errno);
        return entries;
    }
    for (int i = 0; i < scan.length(); ++i) {
        const std::string name = scan[i]->d_name;
        entries.push_back(prefix ? listDir + "/" + name : name);
    }
    return entries;
}

int Dir::selector(const struct dirent* entry)
{
    const std::string name = entry->d_name;
    if (!withDots && (name == "." || name == "..")) {
        return 0;
    }
    const std::string pathName = addTrailingSlash(listDir) + name;
    struct stat fileStat;
    if (::stat(pathName.c_str(), &fileStat) != 0) {
        LogUtil::logDebug("Dir::selector", "%s: %s\n", "ACE_OS::stat (pathName.c_str (), &fileStat) failed",
                          std::strerror(errno));
        return 0;
    }
    // The whole file type counts: single bits would let a socket pass as a
    // directory and as a regular file, and a block device as a directory.
    const unsigned type = fileStat.st_mode & S_IFMT;
    return type == includeMask && type != excludeMask;
}

std::string Dir::addTrailingSlash(const std::string& path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        return path;
    }
    return path + "/";
}

void Dir::deleteDirectory(const std::string& dir)
{
    if (!dir.empty()) {
        deletePath(dir, false);
    }
}

void Dir::deleteDirectoryContents(const std::string& dir)
{
    // An empty path would be the working directory.
    if (!dir.empty()) {
        deletePath(dir, true);
    }
}

void Dir::deleteFilesOfType(const std::string& dir, const std::string& suffix)
{
    if (dir.empty() || suffix.empty()) {
        return;
    }
    for (const auto& file : getList(dir, S_IFREG, 0, true, false)) {
        if (endsWith(file, suffix)) {
            removeFile(file, "Dir::deleteFilesOfType");
        }
    }
}

void Dir::removeFile(const std::string& path, const char* label)
{
    if (::remove(path.c_str()) != 0) {
        logRemovalFailure(label, "file", path, errno, "::remove");
    }
}
