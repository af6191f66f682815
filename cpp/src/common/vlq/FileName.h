#pragma once
// VLQ::FileName: a path split into directory, name, extension and base name,
// put back together by fullPath().
//
//   directory  the text before the last "/" (at most 4096 characters); "."
//              without any "/", empty when the only "/" leads
//   name       the text after the last "/" (the whole path without one)
//   extension  the text after the name's last "." unless that "." leads it
//   base       the name without "." and extension
//
// Splitting uses ACE::dirname, whose result lives in one process-wide
// buffer: call set() from one thread at a time.
#include <string>

#include "String.h"

namespace VLQ {

class FileName {
public:
    explicit FileName(const std::string& path);
    virtual ~FileName() = default;
    FileName(const FileName&) = default;
    FileName& operator=(const FileName&) = default;

    FileName& operator=(const std::string& path);
    void set(const std::string& path);

    // directory "/" base, then "." and the extension when there is one. A
    // name that ended in "." keeps that dot, so "file." comes back as
    // "./file.".
    std::string fullPath() const;

    String<char> directory;
    String<char> name;
    String<char> extension;
    String<char> base;
};

} // namespace VLQ
