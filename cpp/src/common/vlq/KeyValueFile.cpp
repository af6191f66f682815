#include "KeyValueFile.h"

#include "IoUtil.h"

namespace {

const char* const kSeparator = ": ";

bool holdsLineEnd(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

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

bool KeyValueFile::set(const VLQ::String<char>& key, const VLQ::String<char>& value)
{
    // Either would load back as something else: a key that ends early, or a
    // line end that starts another key.
    if (key.find(kSeparator) != std::string::npos || holdsLineEnd(key) || holdsLineEnd(value)) {
        return false;
    }
    const auto found = entries.find(key);
    if (found != entries.end() && found->second == value) {
        return true;
    }
    entries[key] = value;
    dirty = true;
    return true;
}

bool KeyValueFile::save()
{
    if (!dirty) {
        return true;
    }
    std::string text;
    for (const auto& entry : entries) {
        text += entry.first;
        if (!entry.second.empty()) {
            text += kSeparator + entry.second;
        }
        text += '\n';
    }
    // Changes that did not reach the file stay unsaved, for a later save.
    if (!IoUtil::replaceFile(path, text)) {
        return false;
    }
    dirty = false;
    return true;
}
