#include "Dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <ace/Dirent_Selector.h>

#include "CheckedGuard.h"
#include "IoUtilFailure.h"
#include "LogUtil.h"

std::string Dir::listDir;
uint16_t Dir::includeMask = 0;
uint16_t Dir::excludeMask = 0;
bool Dir::withDots = false;
ACE_Recursive_Thread_Mutex Dir::m_;

namespace {

const char* const kDeleteLabel = "Dir::deleteDirectory";

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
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
        const int err = errno;
        LogUtil::logDebug("Dir::getList", "Failed to list the directory %s. errno: %d. %s: %s\n", listDir.c_str(), err,
                          "ACE_Dirent_Selector::open", std::strerror(err));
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
    if (dir.empty()) {
        return;
    }
    // A link is removed itself: what it points to lies outside the tree.
    struct stat st;
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        removeFile(dir, kDeleteLabel);
        return;
    }
    deleteDirectoryContents(dir);
    if (::rmdir(dir.c_str()) != 0) {
        const int err = errno;
        LogUtil::logDebug(kDeleteLabel, "Failed to delete directory %s. errno: %d. %s: %s\n", dir.c_str(), err,
                          "::rmdir", std::strerror(err));
    }
}

void Dir::deleteDirectoryContents(const std::string& dir)
{
    // An empty path would list the working directory.
    if (dir.empty()) {
        return;
    }
    for (const auto& subdirectory : getList(dir, S_IFDIR, 0, true, false)) {
        deleteDirectory(subdirectory);
    }
    for (const auto& file : getList(dir, S_IFREG, 0, true, false)) {
        removeFile(file, kDeleteLabel);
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
        const int err = errno;
        LogUtil::logDebug(label, "Failed to delete file %s. errno: %d. %s: %s\n", path.c_str(), err, "::remove",
                          std::strerror(err));
    }
}
