#include "KeyValueFile.h"

#include <fstream>

#include "IoUtil.h"

namespace {

const char* const kSeparator = ": ";

} // namespace

KeyValueFile::KeyValueFile(const VLQ::String<char>& filePath) : path(filePath)
{
    load();
}

void KeyValueFile::load()
{
    if (!IoUtil::exists(path)) {
        return;
    }
    std::string content;
    IoUtil::readFile(path, content);
    // An empty (or unreadable) file holds no line, not one blank line.
    if (content.empty()) {
        return;
    }
    for (auto& line : VLQ::String<char>(content).split("\n")) {
        line.trimRight();
        line.trimLeft();
        const size_t separator = line.find(kSeparator);
        if (separator == std::string::npos) {
            entries[line].clear();
        } else {
            entries[line.substr(0, separator)] = line.substr(separator + 2);
        }
    }
}

VLQ::String<char> KeyValueFile::get(const VLQ::String<char>& key) const
{
    const auto found = entries.find(key);
    return found == entries.end() ? VLQ::String<char>() : found->second;
}

void KeyValueFile::set(const VLQ::String<char>& key, const VLQ::String<char>& value)
{
    const auto found = entries.find(key);
    if (found != entries.end() && found->second == value) {
        return;
    }
    entries[key] = value;
    dirty = true;
}

bool KeyValueFile::save()
{
    if (!dirty) {
        return true;
    }
    IoUtil::ensureFileExists(path, false);
    std::ofstream out(path.c_str(), std::ios::out | std::ios::trunc);
    for (const auto& entry : entries) {
        out << entry.first;
        if (!entry.second.empty()) {
            out << kSeparator << entry.second;
        }
        out << '\n';
    }
    out.close();
    // Changes that did not reach the file stay unsaved, for a later save.
    if (out.fail()) {
        return false;
    }
    dirty = false;
    return true;
}
