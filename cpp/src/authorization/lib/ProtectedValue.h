#pragma once
// ProtectedValue: a configuration value (the device key, say) that may be
// stored enciphered. A plain text is used unchanged. The enciphered form is
//   m "1" m <Base64 of the 8-byte salt> m <Base64 of the 16-byte IV and the ciphertext>
// with m either "$" or "!", the same in all three places. It is deciphered
// with AES-256-CBC under a key derived by PBKDF2-HMAC-SHA256 (67 iterations)
// from the build's pass phrase (the setting VLQ_PROTECTED_VALUE_PASSPHRASE);
// the plaintext's last byte is not part of the value.
//
// Nothing here throws, logs or reports: a text that has the enciphered form's
// prefix but fails any later step gives an empty value, and the caller says
// what that means (without the text). The program only reads such values.
#include <string>
#include <vector>

class ProtectedValue {
public:
    static constexpr int kIterations = 67;

    explicit ProtectedValue(const std::string& stored);

    // The usable value; empty when an enciphered text failed to decipher.
    const std::string& value() const { return value_; }
    // The text had the enciphered form's prefix (even when later steps failed).
    bool isEnciphered() const { return enciphered_; }
    // Lower-case hex of the parts, each filled as far as deciphering got;
    // all empty for a plain text.
    const std::string& saltHex() const { return saltHex_; }
    const std::string& ivHex() const { return ivHex_; }
    const std::string& ciphertextHex() const { return ciphertextHex_; }

private:
    void decipher(const std::string& stored);

    std::string value_;
    bool enciphered_ = false;
    std::string ivHex_;
    std::string saltHex_;
    std::string ciphertextHex_;
};

// AES-256-CBC with PKCS#7 padding under the first 32 bytes of
// PBKDF2-HMAC-SHA256(passPhrase, salt, iterations, 80 bytes). The salt must
// have 8 bytes and the IV 16. Empty on any failure (a wrong pass phrase or
// damaged data nearly always fails the padding check).
std::vector<unsigned char> decryptProtectedValue(const std::vector<unsigned char>& passPhrase,
                                                 const std::vector<unsigned char>& salt,
                                                 const std::vector<unsigned char>& iv, int iterations,
                                                 const std::vector<unsigned char>& ciphertext);

// Two lower-case hex digits per byte.
std::string bytesToHex(const std::vector<unsigned char>& bytes);
