#pragma once
// IoUtil: static file functions, no state. Whole-file reads and writes of
// text, existence and size tests, creation of missing directories (mode 0755),
// a file-name sanitiser and the path of the running program.
//
// Paths go to the operating system as given; relative ones resolve against
// the working directory, which none of these functions ever changes. Every
// exception thrown is a VLQ::FileOpenFailure naming the failing path.
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "String.h"

class IoUtil {
public:
    IoUtil() = delete;

    // Appends the whole file to `out`; leaves `out` alone when the file
    // cannot be read.
    static void readFile(const std::string& path, std::string& out);

    // Makes the file hold exactly `text`. An existing file is rewritten in
    // place (same inode, owner and mode); a new one is created with mode
    // 0600. Throws when the file cannot be opened; returns false (with an ERR
    // line) when writing, cutting, flushing or closing it fails.
    static bool writeToTextFile(const std::string& path, const std::string& text);

    // Appends `text` (no newline added), creating the file when missing.
    // Throws when the file cannot be opened.
    static void appendToTextFile(const std::string& path, const std::string& text);

    // The status of the path can be read (links followed).
    static bool exists(const std::string& path);
    // Exists with size 0.
    static bool isEmptyFile(const std::string& path);

    // Byte size of a readable file; -1 when it cannot be opened.
    static int64_t fileSize(const std::string& path);
    // Moves the write (read) position to the end and returns it.
    static int64_t fileSize(std::ostream& out);
    static int64_t fileSize(std::istream& in);

    // Creates the directory (mode 0755, not its parents) unless the path is
    // empty or names a directory the process can enter. Throws when it
    // cannot be entered for lack of permission or cannot be created.
    static void checkDir(const std::string& dir);
    // checkDir on every prefix of the path, so all missing directories are
    // created.
    static void makePath(const std::string& path);
    // Creates the directories of the path and then the file when missing;
    // empties an existing file only when `truncate` is set. Throws when the
    // file cannot be opened for writing.
    static void ensureFileExists(const std::string& path, bool truncate);
    // The path is not empty and the process can enter it as a directory.
    static bool isAccessibleDir(const std::string& path);

    // The working directory; empty when it is longer than 1023 characters or
    // cannot be read.
    static std::string getCurrentDir();
    // The running program's path; empty when it is longer than 1023 bytes or
    // cannot be read.
    static std::string executablePath();

    // Copies every byte of `source` into `target` (created or emptied). The
    // target is not touched when the source cannot be opened or is a
    // directory, nor when both name the same file. False on any failure.
    static bool copyFile(const std::string& source, const std::string& target);
    // Removes a file or empty directory; the outcome is not reported.
    static void remove(const std::string& path);

    // Rewrites the text in place into one safe file name: path separators,
    // wildcards, quotes, blanks and line ends become "_", every ".." becomes
    // "_", and runs of "_" shrink to one.
    static void sanitizeFileName(std::string& text);
    static void sanitizeFileName(VLQ::String<char>& text);

private:
    // 0 when `dir` is a directory the process may enter, otherwise the errno
    // entering it would give.
    static int enterError(const std::string& dir);
    // The text before the last "/": "." without any "/", "" when the only
    // "/" leads.
    static std::string directoryPart(const std::string& path);
};
