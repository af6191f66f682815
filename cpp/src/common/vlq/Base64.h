#pragma once
// Base64: standard Base64 (the "+" and "/" alphabet, groups padded with "=")
// without line breaks.
//
// Decoding never fails: it stops quietly at the first "=" or at the first
// character outside the alphabet (a line feed, a blank, "-" and "_" among
// them) and returns what it decoded up to there. A final group of two or
// three characters gives one or two bytes; a single leftover character gives
// nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Base64 {
public:
    // An empty text for length 0.
    static std::string encode(const void* bytes, uint32_t length);

    static std::vector<unsigned char> decode(std::string_view text);
    // A null text gives no bytes.
    static std::vector<unsigned char> decode(const char* text);
    static std::vector<unsigned char> decode(const std::string& text);

    // The decoded bytes (embedded NULs included) as a string.
    static std::string decodeToString(std::string_view text);
    // A null text gives an empty string.
    static std::string decodeToString(const char* text);
    static std::string decodeToString(const std::string& text);
};
