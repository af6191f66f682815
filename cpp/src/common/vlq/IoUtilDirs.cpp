// The directory scans of IoUtil, built on Dir's listing.
#include <sys/stat.h>

#include <deque>

#include "Dir.h"
#include "IoUtil.h"

namespace {

std::vector<std::string> regularFilesIn(const std::string& dir)
{
    return Dir::getList(dir, S_IFREG, 0, true, false);
}

} // namespace

int64_t IoUtil::dirSize(const std::string& path)
{
    if (path.empty()) {
        return 0;
    }
    // Only regular files are queued, so the scan never goes deeper than one
    // level: subdirectories add nothing, not even their own entry.
    int64_t total = 0;
    std::deque<std::string> queue{path};
    while (!queue.empty()) {
        const std::string next = queue.front();
        queue.pop_front();
        struct stat st;
        if (::stat(next.c_str(), &st) == 0) {
            total += static_cast<int64_t>(st.st_size);
        }
        if (isAccessibleDir(next)) {
            for (const auto& file : regularFilesIn(next)) {
                queue.push_back(file);
            }
        }
    }
    return total;
}

std::string IoUtil::oldestFile(const std::string& dir)
{
    std::string oldest;
    if (!isAccessibleDir(dir)) {
        return oldest;
    }
    time_t oldestTime = 0;
    for (const auto& file : regularFilesIn(dir)) {
        struct stat st;
        if (::stat(file.c_str(), &st) != 0) {
            continue;
        }
        if (oldest.empty() || st.st_mtime < oldestTime) {
            oldest = file;
            oldestTime = st.st_mtime;
        }
    }
    return oldest;
}

void IoUtil::removeOldestFile(const std::string& dir)
{
    const std::string oldest = oldestFile(dir);
    if (!oldest.empty()) {
        remove(oldest);
    }
}
