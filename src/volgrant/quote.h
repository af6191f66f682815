// How volgrant writes a path into a message: in double quotes, with quotes
// and backslashes escaped by a backslash, and every control byte (below 0x20,
// and 0x7F) written as "\x" and two lower-case hexadecimal digits, so that a
// file name can never start a line of its own in the output.
#pragma once

#include <string>
#include <string_view>

void append_quoted(std::string& text, std::string_view path);

std::string quoted_path(std::string_view path);
