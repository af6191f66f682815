#pragma once
// MimePart: one part of a multipart/form-data body, a plain record copied when
// added to a request. The content is either the part's bytes (all of them,
// NUL bytes included) or the path of a file that libcurl streams during the
// transfer.
#include <filesystem>
#include <string>
#include <variant>

struct MimePart {
    // The form field name.
    std::string name;
    // Alternative 0: the data itself; alternative 1: the file holding it.
    std::variant<std::string, std::filesystem::path> content;
    // The file name sent for a file part; empty: the path's last component.
    std::string fileName;
};
