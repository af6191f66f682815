#pragma once
// How a path or name goes into a line of output: every control byte (below
// 0x20, and 0x7F) is written as "\x" and two lower-case hexadecimal digits,
// every other byte as it is. So a name can neither end the line it is in nor
// start one of its own. Standard library only: the volume permission tool
// uses it without the rest of this library.
#include <string>
#include <string_view>

namespace VLQ {

bool isControlByte(unsigned char c);

// Appends c, or its escape when it is a control byte.
void appendEscapedControl(std::string& text, char c);

// The text with every control byte escaped.
std::string escapeControlBytes(std::string_view text);

} // namespace VLQ
