/*
 * Standard Base64 encoding and decoding over a 64-character alphabet, with a 256-entry reverse
 * table built at compile time. Every decode overload turns its input into a string_view and runs
 * one shared loop, which appends bytes to either a vector or a string.
 */
#include "Base64.h"

#include <array>

namespace {

// A constant table, so it is ready before any static constructor runs.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Marks bytes outside the alphabet; real positions only reach 63, so the marker never collides
// with one.
constexpr unsigned char kNotInAlphabet = 0xFF;

constexpr std::array<unsigned char, 256> makeDecodeTable()
{
    std::array<unsigned char, 256> table{};
    for (auto& value : table) {
        value = kNotInAlphabet;
    }
    for (unsigned char i = 0; i < 64; ++i) {
        // Each alphabet character's byte maps back to its position, 0 to 63.
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return table;
}

constexpr std::array<unsigned char, 256> kDecodeTable = makeDecodeTable();

// Appends the decoded bytes to out (a vector or a string of bytes).
template <class Bytes>
void decodeInto(std::string_view text, Bytes& out)
{
    // Room for whole groups plus up to two bytes of a partial one, e.g. 10 characters reserve 8.
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for (char c : text) {
        const unsigned char value = kDecodeTable[static_cast<unsigned char>(c)];
        if (value == kNotInAlphabet) {
            break; // "=" and every other stranger end the text
        }
        group = (group << 6) | value;
        if (++count == 4) {
            out.push_back(static_cast<unsigned char>(group >> 16));
            out.push_back(static_cast<unsigned char>(group >> 8));
            out.push_back(static_cast<unsigned char>(group));
            group = 0;
            count = 0;
        }
    }
    if (count >= 2) {
        // Moves the partial bits to the top of 24: two characters hold 12 bits and give one byte,
        // three hold 18 and give two, while a lone character holds 6 bits, less than a byte, and
        // adds nothing.
        group <<= 6 * (4 - count);
        out.push_back(static_cast<unsigned char>(group >> 16));
        if (count == 3) {
            out.push_back(static_cast<unsigned char>(group >> 8));
        }
    }
}

std::string_view viewOf(const char* text)
{
    // A null pointer becomes an empty view, so decoding it gives no bytes.
    return text ? std::string_view(text) : std::string_view();
}

} // namespace

std::string Base64::encode(const void* bytes, uint32_t length)
{
    std::string text;
    if (length == 0) {
        return text;
    }
    const auto* in = static_cast<const unsigned char*>(bytes);
    // Four characters for each started triple, e.g. 4 bytes reserve 8.
    text.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += kAlphabet[(group >> 6) & 0x3F];
        text += kAlphabet[group & 0x3F];
    }
    const size_t rest = length - i;
    if (rest > 0) {
        uint32_t group = uint32_t(in[i]) << 16;
        if (rest == 2) {
            group |= uint32_t(in[i + 1]) << 8;
        }
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        // One leftover byte ends in two characters and "==", two leftover bytes in three
        // characters and "=".
        text += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

std::vector<unsigned char> Base64::decode(std::string_view text)
{
    std::vector<unsigned char> bytes;
    decodeInto(text, bytes);
    return bytes;
}

std::vector<unsigned char> Base64::decode(const char* text)
{
    return decode(viewOf(text));
}

std::vector<unsigned char> Base64::decode(const std::string& text)
{
    return decode(std::string_view(text));
}

std::string Base64::decodeToString(std::string_view text)
{
    std::string bytes;
    decodeInto(text, bytes);
    return bytes;
}

std::string Base64::decodeToString(const char* text)
{
    return decodeToString(viewOf(text));
}

std::string Base64::decodeToString(const std::string& text)
{
    return decodeToString(std::string_view(text));
}
