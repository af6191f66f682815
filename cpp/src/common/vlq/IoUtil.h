#pragma once
// IoUtil: static file functions, no state. Whole-file reads and writes of
// text, existence and size tests, creation of missing directories (mode 0755),
// a file-name sanitiser and the path of the running program; and word-wrapped
// and two-column text output for terminals and commented files.
//
// Paths go to the operating system as given; relative ones resolve against
// the working directory, which none of these functions ever changes. Every
// exception thrown is a VLQ::FileOpenFailure naming the failing path.
#include <cstdint>
#include <iosfwd>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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

    // Replaces the file as a whole, so that it holds either its old content
    // or `text`, never a mix: creates missing directories (throwing as
    // makePath does), writes a temporary file beside it, flushes that to
    // disk and renames it over the path. An existing file's mode is kept
    // (the temporary never grants more than it); a new file gets 0666 less
    // the umask. False on any failure, with the old file as it was and the
    // temporary gone. Logs nothing of its own (creating directories logs as
    // makePath does).
    static bool replaceFile(const std::string& path, const std::string& text);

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

    // Directory scans and numbered file families. The scans read the regular
    // files directly in a directory through Dir (links followed).
    //
    // The path's own size plus, for a directory, the sizes of the regular
    // files directly in it; 0 for an empty path.
    static int64_t dirSize(const std::string& path);
    // "<dir>/<name>" of the regular file in the directory with the oldest
    // modification second (the first listed among equals); empty when there
    // is none or the directory cannot be entered.
    static std::string oldestFile(const std::string& dir);
    // Removes what oldestFile names; the outcome is not reported.
    static void removeOldestFile(const std::string& dir);

    // A numbered family is a plain name (slot 0) and its numbered names
    // (slot n): directory "/" base "_" n, zero-filled to `digits`, then "."
    // and the extension, e.g. logs/app_03.log. Families of `count`
    // generations use (count < 10 ? 0 : decimal digits of count - 1) digits,
    // for rotation and creation alike.
    static std::string numberedName(const std::string& path, uint32_t number, uint32_t digits);
    // Removes slots first to last (slot 0 is the path itself); nothing when
    // first > last. Outcomes are not reported.
    static void removeNumberedFiles(const std::string& path, uint32_t first, uint32_t last, uint32_t digits);
    // Appends `text` to the first numbered file (numbers 0 to 10^digits - 1)
    // that has room for it within `maxSize` bytes, walking on from the first
    // one that exists; logs (ERR) instead when the family is full or no file
    // could ever hold the text.
    static void appendToNextFile(const std::string& basePath, const std::string& text, uint32_t maxSize,
                                 int32_t digits);
    // Creates (mode 0755) the first free directory among the `count` slots
    // of the family, after moving the existing ones one slot up when
    // `rotate` is set (the oldest deleted; a symbolic link there is unlinked,
    // never emptied). `path` then names the directory created. Throws when
    // none could be created.
    static void getUniqueDir(std::string& path, uint32_t count, bool rotate);
    // Opens `out` for writing on the file, created when missing and emptied.
    // A symbolic link or anything but a regular file at the path is refused,
    // never followed. Throws when the file cannot be opened for reading and
    // writing.
    static void getExclusiveWriteStrict(std::ofstream& out, const std::string& path);
    // getExclusiveWriteStrict on the path, else on its numbered names 01 to
    // 99; `path` then names the file opened. Throws when all fail.
    static void getExclusiveWriteSoft(std::ofstream& out, std::string& path);
    // Opens `out` on a newly created file: the first of the `count` slots
    // that does not exist, after rotating the family when `rotate` is set.
    // Waits a random time below 0.1 s before each slot. `path` then names
    // the file. Throws when no slot could be created.
    static void getExclusiveNewWriteSoft(std::ofstream& out, std::string& path, uint32_t count, bool rotate);

    // Rewrites the text in place into one safe file name: path separators,
    // wildcards, quotes, blanks and line ends become "_", every ".." becomes
    // "_", and runs of "_" shrink to one.
    static void sanitizeFileName(std::string& text);
    static void sanitizeFileName(VLQ::String<char>& text);

    // Word-wrapped output (IoUtilWrap.cpp). The text is cut into lines at each
    // "\n" and into words at each single blank (String::split: empty inner
    // pieces stay, so two blanks give an empty word and keep their width).
    // A word joins the line, after one blank, while the line's length plus
    // the word's stays below `width`; otherwise the line is written and the
    // word starts the next one straight after the prefix. A word too long for
    // any line stands alone past the width. Every line ends with a newline
    // and a flush.
    //
    // Every line begins with `prefix`; the first word of each text line is
    // set one blank after a non-empty prefix when it fits.
    static void printWrapped(const std::string& text, std::ostream& out, const std::string& prefix,
                             unsigned width);
    // The first output line begins with `firstPrefix`, every later one with
    // `otherPrefix`; a word always follows a prefix directly.
    static void printWrappedIndented(const std::string& text, std::ostream& out, const std::string& firstPrefix,
                                     const std::string& otherPrefix, unsigned width);
    // Each (name, description) pair as the name padded to the longest name
    // plus one blank, then the description wrapped with its continuation
    // lines aligned under its first word; an empty line after each pair.
    static void printColumns(const std::vector<std::pair<std::string, std::string>>& columns, std::ostream& out,
                             const std::string& prefix, unsigned width);

private:
    // 0 when `dir` is a directory the process may enter, otherwise the errno
    // entering it would give.
    static int enterError(const std::string& dir);
    // The text before the last "/": "." without any "/", "" when the only
    // "/" leads.
    static std::string directoryPart(const std::string& path);
};
