/*
 * Builds and signs compact JSON Web Tokens. One constructor loads a PEM private key into
 * privateKey_ and keeps the PEM bytes in pemKey_ until the destructor wipes them; the other keeps
 * a Base64 secret. Whether privateKey_ is set then decides the algorithm name, the signing path
 * and whether a key id can be added. encode writes the header with toCompactJsonString, joins the
 * base64url header and payload with a dot, and passes that signing input to sign, which goes to
 * signWithKey (EVP digest-sign with SHA-256) or signWithSecret (keyed MessageDigest with SHA-512).
 * An empty key id or signature makes encode, and so authorizationHeader, return empty.
 */
#include "JsonWebToken.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <json/value.h>

#include "Base64.h"
#include "CompactJson.h"
#include "LogUtil.h"
#include "MessageDigest.h"

namespace {

// Deleters let each BIO and digest context be freed on every return path, including the early
// failure returns.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// ERR line "<what>: errcode=0x.. reason=..." for the oldest queued OpenSSL
// error; the queue is emptied so no stale error names a later failure.
void logOpenSslError(const char* label, const char* what)
{
    // ERR_get_error pops the oldest queued code; the clear after logging drops any later codes
    // from the same failure.
    const unsigned long code = ERR_get_error();
    const char* reason = ERR_reason_error_string(code);
    LogUtil::logError(label, "%s: errcode=0x%1lx reason=%s\n", what, code, reason != nullptr ? reason : "unknown");
    ERR_clear_error();
}

} // namespace

// Base64::encode takes a uint32_t length, so longer input gives an empty text instead of a
// truncated one.
std::string base64UrlEncode(const void* data, size_t length)
{
    if (length > UINT32_MAX) {
        return std::string();
    }
    std::string text = Base64::encode(data, static_cast<uint32_t>(length));
    // '=' only appears as trailing padding, so erasing from the first one removes just the
    // padding; e.g. 1 input byte gives 4 characters ending "==", cut to 2.
    const size_t padding = text.find('=');
    if (padding != std::string::npos) {
        text.erase(padding);
    }
    for (char& c : text) {
        if (c == '+') {
            c = '-';
        } else if (c == '/') {
            c = '_';
        }
    }
    return text;
}

JsonWebToken::JsonWebToken(std::istream& pem, const std::string& passPhrase)
{
    // The first read skips leading whitespace; every later byte is kept.
    char first = 0;
    // operator>> skips leading whitespace by default; istreambuf_iterator then copies the rest
    // raw. An empty or all-whitespace stream leaves pemKey_ empty.
    if (pem >> first) {
        pemKey_.push_back(first);
        pemKey_.insert(pemKey_.end(), std::istreambuf_iterator<char>(pem), std::istreambuf_iterator<char>());
    }
    // BIO_new_mem_buf takes an int length. The bytes are wiped before throwing because the
    // destructor does not run when a constructor throws.
    if (pemKey_.size() > static_cast<size_t>(INT_MAX)) {
        OPENSSL_cleanse(pemKey_.data(), pemKey_.size());
        throw std::out_of_range("JsonWebToken::JsonWebToken -- secret too long");
    }
    // An empty text still gets a (read-only, empty) buffer.
    static const char kNothing = 0;
    // The memory BIO reads pemKey_ in place and is freed at the end of the constructor.
    BioPtr bio(BIO_new_mem_buf(pemKey_.empty() ? &kNothing : pemKey_.data(), static_cast<int>(pemKey_.size())));
    if (!bio) {
        throw std::bad_alloc();
    }
    // Cleared so the error logged below belongs to this read.
    ERR_clear_error();
    // The pass phrase reaches passPhraseCallback as userData; the callback only reads it.
    privateKey_ = PEM_read_bio_PrivateKey(bio.get(), nullptr, &JsonWebToken::passPhraseCallback,
                                          const_cast<char*>(passPhrase.c_str()));
    // A key that fails to load leaves privateKey_ null and secret_ empty, so sign goes to
    // signWithSecret, finds no key bytes and returns empty.
    if (privateKey_ == nullptr) {
        logOpenSslError("JsonWebToken::JsonWebToken", "Failed to load secret key");
    }
}

JsonWebToken::JsonWebToken(const std::string& secret) : secret_(secret) {}

JsonWebToken::~JsonWebToken()
{
    EVP_PKEY_free(privateKey_);
    if (!pemKey_.empty()) {
        OPENSSL_cleanse(pemKey_.data(), pemKey_.size());
    }
}

// Chosen only by whether a key loaded, not by the key's type.
std::string JsonWebToken::algorithm() const
{
    return privateKey_ != nullptr ? "RS256" : "HS512";
}

std::string JsonWebToken::encode(const std::string& payload, bool includeKeyId) const
{
    // Members come out in key order, e.g. {"alg":"HS512","typ":"JWT"} or with "kid" between "alg"
    // and "typ".
    Json::Value header(Json::objectValue);
    header["alg"] = algorithm();
    if (includeKeyId && privateKey_ != nullptr) {
        const std::string keyId = fingerprint();
        // A failed fingerprint stops the token instead of sending a header without the requested
        // kid.
        if (keyId.empty()) {
            return std::string();
        }
        header["kid"] = keyId;
    }
    header["typ"] = "JWT";
    const std::string headerText = toCompactJsonString(header);
    const std::string input =
        base64UrlEncode(headerText.data(), headerText.size()) + "." + base64UrlEncode(payload.data(), payload.size());
    const std::vector<unsigned char> signature = sign(input);
    if (signature.empty()) {
        return std::string();
    }
    return input + "." + base64UrlEncode(signature.data(), signature.size());
}

std::string JsonWebToken::authorizationHeader(const std::string& payload, bool includeKeyId) const
{
    const std::string token = encode(payload, includeKeyId);
    // Failure stays empty so the caller can tell it from a header line.
    return token.empty() ? token : "Authorization: Bearer " + token;
}

std::string JsonWebToken::fingerprint() const
{
    if (privateKey_ == nullptr) {
        return std::string();
    }
    BioPtr der(BIO_new(BIO_s_mem()));
    ERR_clear_error();
    // i2d_PUBKEY_bio writes the public half as DER SubjectPublicKeyInfo into the memory BIO.
    if (!der || i2d_PUBKEY_bio(der.get(), privateKey_) != 1) {
        logOpenSslError("JsonWebToken::fingerprint", "Failed to extract public key bytes");
        return std::string();
    }
    char* bytes = nullptr;
    // The pointer is into the BIO's own buffer and stays valid only while der lives.
    const long length = BIO_get_mem_data(der.get(), &bytes);
    const std::string hex =
        length > 0 ? MessageDigest(EVP_sha256()).hexOfBuffer(bytes, static_cast<size_t>(length)) : std::string();
    std::string keyId;
    // Pairs the 64 hex digits of the SHA-256 with ':' between them, giving 32 pairs and 31 colons,
    // e.g. "ab12cd" becomes "ab:12:cd".
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (i > 0) {
            keyId += ':';
        }
        keyId.append(hex, i, 2);
    }
    return keyId;
}

std::vector<unsigned char> JsonWebToken::sign(const std::string& input) const
{
    return privateKey_ != nullptr ? signWithKey(input) : signWithSecret(input);
}

std::vector<unsigned char> JsonWebToken::signWithSecret(const std::string& input) const
{
    // The secret is decoded at every call and the key bytes wiped after use.
    std::vector<unsigned char> key = Base64::decode(secret_);
    std::vector<unsigned char> signature;
    // An empty key would make the digest a plain SHA-512 that anyone can compute.
    if (key.empty()) {
        LogUtil::logError("JsonWebToken::sign", "No key material to sign with\n");
        return signature;
    }
    // c_str: a length of 0 means "up to the NUL", which is then no bytes.
    MessageDigest(EVP_sha512(), key).ofBuffer(input.c_str(), input.size(), signature);
    OPENSSL_cleanse(key.data(), key.size());
    if (signature.empty()) {
        LogUtil::logError("JsonWebToken::sign", "Failed to compute the HMAC signature\n");
    }
    return signature;
}

std::vector<unsigned char> JsonWebToken::signWithKey(const std::string& input) const
{
    static const char* const label = "JsonWebToken::sign";
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    if (!context) {
        LogUtil::logError(label, "Failed to allocate signing context\n");
        return {};
    }
    ERR_clear_error();
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, privateKey_) != 1) {
        logOpenSslError(label, "Failed to initialize signing context");
        return {};
    }
    if (EVP_DigestSignUpdate(context.get(), input.data(), input.size()) != 1) {
        logOpenSslError(label, "Failed to update signing context with data");
        return {};
    }
    size_t length = 0;
    // The first call with a null buffer reports the largest size; the second fills it and may
    // report fewer bytes, hence the resize.
    if (EVP_DigestSignFinal(context.get(), nullptr, &length) != 1) {
        logOpenSslError(label, "Failed to determine output length");
        return {};
    }
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSignFinal(context.get(), signature.data(), &length) != 1) {
        logOpenSslError(label, "Failed to sign data");
        return {};
    }
    signature.resize(length);
    return signature;
}

int JsonWebToken::passPhraseCallback(char* buffer, int size, int /*rwflag*/, void* userData)
{
    // Returning 0 gives OpenSSL no pass phrase, and the key load then fails.
    if (buffer == nullptr || size <= 0 || userData == nullptr) {
        return 0;
    }
    const char* passPhrase = static_cast<const char*>(userData);
    // Truncated to the buffer size without a NUL, since the count is returned; e.g. a 10-byte
    // phrase with size 4 copies 4 bytes and returns 4.
    const size_t length = std::min(std::strlen(passPhrase), static_cast<size_t>(size));
    std::memcpy(buffer, passPhrase, length);
    return static_cast<int>(length);
}
