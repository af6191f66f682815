#pragma once
// UUID_Generator: UUID texts. The text form is 36 characters: 32 lower-case
// hexadecimal digits grouped 8-4-4-4-12 with "-" between the groups.
// format/parse convert between that text and the 16 bytes; generate gives a
// fresh UUID text (derived from ACE's time-based UUID; unique, not secret);
// generateFromName gives the name-based (MD5, version 3) UUID of a name.
// validUUID is the loose test that guards the identity file: five
// "-"-separated groups of ASCII letters and digits, optionally in braces.
// No state; nothing here throws.
#include <array>
#include <ostream>
#include <string>

#include "String.h"

class UUID_Generator {
public:
    using Bytes = std::array<unsigned char, 16>;

    static void format(std::ostream& out, const Bytes& bytes);
    // Exactly 36 characters, "-" at 8, 13, 18 and 23, hexadecimal digits
    // (either case) elsewhere; false otherwise.
    static bool parse(const std::string& text, Bytes& bytes);
    static std::string generate();
    // Empty when the namespace is not a UUID text.
    static std::string generateFromName(const std::string& namespaceUuid, const std::string& name);
    // Strips every leading "{" and trailing "}" from text itself, then tests
    // it: exactly five pieces when split at "-" (an empty last piece does not
    // count) holding only ASCII letters and digits. Group lengths and
    // hexadecimal digits are not checked. Failures write a debug line.
    static bool validUUID(VLQ::String<char>& text);
};
