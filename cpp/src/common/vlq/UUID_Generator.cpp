/*
 * Converts UUID texts to and from their 16 bytes and makes new ones. parse checks the fixed shape
 * before it fills any byte, and format writes the bytes back in lower case. generateFromName joins
 * the two around libuuid's MD5 derivation, and generate hashes the text of an ACE UUID. The
 * helpers in the unnamed namespace serve parse, generate and validUUID.
 */
#include "UUID_Generator.h"

#include <sstream>

#include <ace/UUID.h>
#include <uuid/uuid.h>

#include "LogUtil.h"
#include "MessageDigest.h"

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Valid only for characters isHexDigit has accepted; OR-ing 0x20 lowers an ASCII capital, so 'C'
// and 'c' both give 12.
unsigned hexValue(char c)
{
    if (c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Groups the first 32 characters of hex as 8-4-4-4-12.
std::string grouped(const std::string& hex)
{
    // Callers must pass at least 32 characters; any beyond the 32nd are dropped.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
}

} // namespace

void UUID_Generator::format(std::ostream& out, const Bytes& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    // Each byte becomes two digits, high nibble first (0xab gives "ab"); a dash after bytes 3, 5,
    // 7 and 9 yields groups of 8, 4, 4, 4 and 12 digits.
    for (size_t i = 0; i < bytes.size(); ++i) {
        out << kDigits[bytes[i] >> 4] << kDigits[bytes[i] & 0x0f];
        if (i == 3 || i == 5 || i == 7 || i == 9) {
            out << '-';
        }
    }
}

bool UUID_Generator::parse(const std::string& text, Bytes& bytes)
{
    // With the dashes fixed at these places every group has an even length, so the hex pairs read
    // below stay aligned and no pair spans a dash.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return false;
    }
    // Filled in a local copy so the caller's bytes stay untouched when the text is rejected
    // partway.
    Bytes parsed{};
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') {
            continue;
        }
        // Both characters must be digits: no sign, blank or single digit.
        if (out == parsed.size() || i + 1 >= text.size() || !isHexDigit(text[i]) || !isHexDigit(text[i + 1])) {
            return false;
        }
        parsed[out++] = static_cast<unsigned char>(hexValue(text[i]) << 4 | hexValue(text[i + 1]));
        // Steps over the pair's second digit; the loop's own increment then moves past it to the
        // next character.
        ++i;
    }
    // A stray dash at another place is skipped rather than rejected, which leaves fewer than 16
    // bytes; this test catches that.
    if (out != parsed.size()) {
        return false;
    }
    bytes = parsed;
    return true;
}

std::string UUID_Generator::generate()
{
    ACE_Utils::UUID uuid;
    ACE_Utils::UUID_GENERATOR::instance()->generate_UUID(uuid, 0x0001, 0xc0);
    const ACE_CString* text = uuid.to_string();
    // A missing or empty UUID text gives an empty result rather than the hash of nothing.
    if (text == nullptr || text->length() == 0) {
        return std::string();
    }
    // The UUID text is hashed with SHA-256 and the first 32 hex digits of the digest are grouped
    // 8-4-4-4-12; a shorter digest text gives an empty string.
    const std::string hex = MessageDigest(EVP_sha256()).hexOfBuffer(text->c_str(), text->length());
    return hex.size() < 32 ? std::string() : grouped(hex);
}

std::string UUID_Generator::generateFromName(const std::string& namespaceUuid, const std::string& name)
{
    Bytes space;
    if (!parse(namespaceUuid, space)) {
        return std::string();
    }
    Bytes result;
    // The name's length is passed, so a name holding zero bytes is hashed in full after the 16
    // namespace bytes.
    uuid_generate_md5(result.data(), space.data(), name.data(), name.size());
    std::ostringstream text;
    format(text, result);
    return text.str();
}

bool UUID_Generator::validUUID(VLQ::String<char>& text)
{
    // Braces are removed from the caller's own text, which keeps the stripped form after the call.
    text.trimLeftOf("{");
    text.trimRightOf("}");
    const std::vector<VLQ::String<char>> pieces = text.split("-");
    if (pieces.size() != 5) {
        LogUtil::logDebug("UUID_Generator::validUUID", "Wrong number of sections: %zu\n", pieces.size());
        return false;
    }
    // Any character that is not an ASCII letter or digit fails, so an inner blank or brace is
    // rejected while a 'g' passes.
    for (const VLQ::String<char>& piece : pieces) {
        for (const char c : piece) {
            if (!isAsciiAlnum(c)) {
                LogUtil::logDebug("UUID_Generator::validUUID", "Invalid characters found\n");
                return false;
            }
        }
    }
    return true;
}
