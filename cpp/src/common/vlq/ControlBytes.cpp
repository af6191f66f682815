/*
 * Escapes control bytes one byte at a time, taking hexadecimal digits from a fixed lower-case
 * table.
 */
#include "ControlBytes.h"

namespace VLQ {

bool isControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

void appendEscapedControl(std::string& text, char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (!isControlByte(byte)) {
        text += c;
        return;
    }
    static const char digits[] = "0123456789abcdef";
    // Example: byte 0x1B becomes "\x1b", high four bits first.
    text += "\\x";
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
}

std::string escapeControlBytes(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text)
        appendEscapedControl(escaped, c);
    return escaped;
}

} // namespace VLQ
