#pragma once
// JsonWebToken: a compact JSON Web Signature over a payload text:
// base64url(header) "." base64url(payload) "." base64url(signature).
// Made from a Base64 shared secret it signs with HMAC-SHA512 ("HS512"); made
// from a PEM private key it signs with SHA-256 ("RS256" for an RSA key) and
// can name the key by its fingerprint ("kid").
//
// It never signs without key material: a secret that decodes to no bytes, or
// a PEM text that did not load, makes encode fail (an empty result) instead
// of producing a token anyone could compute. OpenSSL failures are logged at
// ERR; the key and the secret never are. Immutable after construction.
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include <openssl/evp.h>

class JsonWebToken {
public:
    // Reads the PEM text to its end (whitespace ahead of it skipped) and
    // loads the private key, decrypting it with the pass phrase when needed.
    // A text that does not load is logged and leaves an object without a key.
    // Throws std::out_of_range for a text of 2^31 bytes or more.
    JsonWebToken(std::istream& pem, const std::string& passPhrase);
    // Keeps the Base64 text of the shared secret; decoded at every signature.
    explicit JsonWebToken(const std::string& secret);
    // Frees the key and wipes the PEM bytes.
    ~JsonWebToken();
    JsonWebToken(const JsonWebToken&) = delete;
    JsonWebToken& operator=(const JsonWebToken&) = delete;

    // "RS256" with a private key, else "HS512".
    std::string algorithm() const;
    // The compact token; the header carries "kid" only when includeKeyId is
    // set and a private key is held. Empty when the token cannot be signed.
    std::string encode(const std::string& payload, bool includeKeyId) const;
    // "Authorization: Bearer " and the token; empty when encode fails.
    std::string authorizationHeader(const std::string& payload, bool includeKeyId) const;
    // SHA-256 of the public key's DER SubjectPublicKeyInfo as 32 lower-case
    // hex pairs joined by ":"; empty without a key or on failure.
    std::string fingerprint() const;
    // The raw signature of the signing input; empty on failure or without
    // key material.
    std::vector<unsigned char> sign(const std::string& input) const;

    // OpenSSL's pass-phrase callback: copies up to size bytes of the pass
    // phrase (the NUL-terminated text in userData) into buffer, without a
    // terminating NUL, and returns the count.
    static int passPhraseCallback(char* buffer, int size, int rwflag, void* userData);

private:
    std::vector<unsigned char> signWithKey(const std::string& input) const;
    std::vector<unsigned char> signWithSecret(const std::string& input) const;

    std::vector<char> pemKey_;
    EVP_PKEY* privateKey_ = nullptr;
    std::string secret_;
};

// Base64 with "-" and "_" for "+" and "/" and no "=" padding.
std::string base64UrlEncode(const void* data, size_t length);
