#pragma once
// MimePart: one part of a multipart/form-data body, a plain record copied when
// added to a request. The content is either the part's bytes (all of them,
// NUL bytes included), the path of a file that libcurl streams during the
// transfer, or a range of a descriptor the caller keeps open.
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

// The first `size` bytes of an open regular file, read from offset 0. The
// descriptor stays the caller's and must stay open until the request is done.
struct MimeDescriptor {
    int fd = -1;
    uint64_t size = 0;
};

struct MimePart {
    // The form field name.
    std::string name;
    // Alternative 0: the data itself; 1: the file holding it; 2: a descriptor range.
    std::variant<std::string, std::filesystem::path, MimeDescriptor> content;
    // The file name sent for a file or descriptor part; empty: the path's last
    // component (a descriptor part then has none).
    std::string fileName;
};
