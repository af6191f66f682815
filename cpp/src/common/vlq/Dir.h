#pragma once
// Dir: static directory functions. Lists a directory's entries of one file
// type, deletes directory trees, and deletes the regular files that end in a
// given suffix.
//
// A listing reads each entry's status with symbolic links followed, so a
// link counts as what it points to and a dangling link is never listed.
// Deletion walks relative to open directory descriptors, each directory
// opened from its parent's without following a link, so it never leaves the
// tree, even when an entry is swapped for a link while the walk runs: a link
// is removed itself wherever it stands, the path given included (also when
// written with a trailing "/"), and what it points to is left alone. Failures
// are logged (DBG), not thrown; the only exception is the VLQ::LogicError of
// a listing whose lock cannot be taken.
//
// The listing's filter state is static and guarded by the recursive mutex
// m_, so listings from several threads run one after the other.
#include <dirent.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <ace/Recursive_Thread_Mutex.h>

class Dir {
public:
    Dir() = delete;

    // The entries of `dir` ("." when empty) whose file type (mode & S_IFMT)
    // is `includeMask` and not `excludeMask` (0: none excluded), in the
    // directory's own order: bare names, or with `prefix` the directory, "/"
    // and the name. "." and ".." only with `dots`. Empty when the directory
    // cannot be read (DBG line).
    static std::vector<std::string> getList(const std::string& dir, uint16_t includeMask, uint16_t excludeMask,
                                            bool prefix, bool dots);
    // The listing's filter for one entry; non-zero to accept.
    static int selector(const struct dirent* entry);
    // A copy of a non-empty path that ends in "/" (or "\").
    static std::string addTrailingSlash(const std::string& path);

    // Deletes the directory with everything in it: subdirectories, regular
    // files and links; other entries stay, and so does their directory. A
    // symbolic link given here is removed itself. An empty path does nothing.
    static void deleteDirectory(const std::string& dir);
    // Deletes everything in the directory and leaves the directory itself; a
    // symbolic link given here is removed itself. An empty path does nothing.
    static void deleteDirectoryContents(const std::string& dir);
    // Removes the regular files directly in `dir` whose listed path ends in
    // `suffix`; an empty path or suffix removes nothing.
    static void deleteFilesOfType(const std::string& dir, const std::string& suffix);

    static std::string listDir;
    static uint16_t includeMask;
    static uint16_t excludeMask;
    static bool withDots;

    // For tests: when set, the delete walk calls it with an entry's path
    // after reading the entry's type and before acting on it, so that a test
    // can swap the entry at that very moment.
    static std::function<void(const std::string& path)> entryChecked;

private:
    static ACE_Recursive_Thread_Mutex m_;

    // ::remove of a listed file; a failure is logged under `label`.
    static void removeFile(const std::string& path, const char* label);
};
