/*
 * Tests each byte, as unsigned, for visible ASCII 0x21..0x7E; an empty text fails.
 */
#include "TokenText.h"

#include <algorithm>

namespace VLQ {

bool isTokenText(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7e;
    });
}

} // namespace VLQ
