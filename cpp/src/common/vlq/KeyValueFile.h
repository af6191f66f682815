#pragma once
// KeyValueFile: a small text file of "key: value" lines kept in memory as a
// map ordered by the keys' bytes (C string order). The file is read once at
// construction and written back whole, sorted, by save() when something
// changed.
//
// Reading trims each line at both ends; the key is the text before the first
// ": ", the value the text after it; a line without ": " is a key with an
// empty value, and the last of repeated keys wins. Writing gives "key: value"
// lines, or the key alone for an empty value. Nothing is escaped, so set()
// refuses keys and values holding line ends, and keys holding ": ".
//
// One object belongs to one thread; two writers of one file overwrite each
// other (the last save wins). A dirty object is not saved when destroyed.
#include <cstring>
#include <map>

#include "String.h"

class KeyValueFile {
public:
    explicit KeyValueFile(const VLQ::String<char>& path);

    // Adds the file's entries to the map when the path exists; a missing or
    // unreadable file adds nothing.
    void load();
    // The key's value; empty when the key is absent (the map stays as it is).
    VLQ::String<char> get(const VLQ::String<char>& key) const;
    // Sets the value, making the object dirty unless the key already held
    // exactly this value. False, with the map unchanged, for a key holding
    // ": " or a line end ("\n" or "\r"), or a value holding a line end.
    bool set(const VLQ::String<char>& key, const VLQ::String<char>& value);
    // When dirty, replaces the whole file at once (IoUtil::replaceFile:
    // missing directories created, the old file's mode kept) and becomes
    // clean. False, still dirty and with the old file as it was, when that
    // fails; throws VLQ::FileOpenFailure when its directories cannot be
    // created.
    bool save();

    bool isDirty() const { return dirty; }

private:
    struct CStringLess {
        bool operator()(const VLQ::String<char>& a, const VLQ::String<char>& b) const
        {
            return std::strcmp(a.c_str(), b.c_str()) < 0;
        }
    };

    VLQ::String<char> path;
    std::map<VLQ::String<char>, VLQ::String<char>, CStringLess> entries;
    bool dirty = false;
};
