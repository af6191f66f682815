/*
 * Splits a path into its four parts and joins them again.
 */
#include "FileName.h"

#include <ace/ACE.h>

namespace VLQ {

FileName::FileName(const std::string& path)
{
    set(path);
}

FileName& FileName::operator=(const std::string& path)
{
    set(path);
    return *this;
}

void FileName::set(const std::string& path)
{
    directory = ACE::dirname(path.c_str(), '/');
    name = ACE::basename(path.c_str(), '/');
    const size_t dot = name.rfind('.');
    // A leading dot is no separator: ".profile" stays whole as the base, with no extension.
    if (dot == std::string::npos || dot == 0) {
        base = name;
        extension.clear();
        return;
    }
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
}

std::string FileName::fullPath() const
{
    std::string path = directory + "/" + base;
    // A name ending in "." split off an empty extension; its dot stays.
    const bool trailingDot = name.size() > 1 && name.back() == '.';
    // Example: the name ".." gives base "." and an empty extension, and the trailing-dot check
    // puts the dot back, giving "dir/..". A one-character "." was never split.
    if (!extension.empty() || trailingDot) {
        path += "." + extension;
    }
    return path;
}

} // namespace VLQ
