/*
 * Keeps a process-wide log directory override behind one mutex; an empty override means the
 * built-in default. The mutex and the string are built on first use and never freed, so calls made
 * during exit still find them.
 */
#include "LogDirectory.h"

#include <mutex>

namespace VLQ {

namespace {

const char* const kDefaultLogDirectory = "/var/log/mirelund";

std::mutex& directoryMutex()
{
    static std::mutex* const mx = new std::mutex;
    return *mx;
}

std::string& directoryOverride()
{
    static std::string* const path = new std::string;
    return *path;
}

} // namespace

std::string getLogDirectory()
{
    std::lock_guard<std::mutex> lock(directoryMutex());
    const std::string& path = directoryOverride();
    return path.empty() ? kDefaultLogDirectory : path;
}

void setLogDirectory(const std::string& path)
{
    std::lock_guard<std::mutex> lock(directoryMutex());
    directoryOverride() = path;
}

} // namespace VLQ
