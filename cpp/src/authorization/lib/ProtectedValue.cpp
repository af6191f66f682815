/*
 * Reads stored configuration values that may be enciphered. The constructor checks for the marker
 * prefix and otherwise keeps the text unchanged. A prefixed text goes to decipher, which splits it
 * at the two later markers, Base64-decodes the salt and the IV-plus-ciphertext, records each
 * part's hex as it goes and calls decryptProtectedValue with the build's pass phrase.
 * decryptProtectedValue derives key bytes with PBKDF2, chains a memory source, a cipher filter and
 * a memory sink, and lets runCipher pump the ciphertext through. Every failure leaves value_
 * empty.
 */
#include "ProtectedValue.h"

#include <climits>
#include <memory>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "Base64.h"
#include "MessageDigest.h"

namespace {

// The pass phrase comes from the build as a list of byte values.
const unsigned char kPassPhrase[] = {VLQ_PROTECTED_VALUE_PASSPHRASE_BYTES};

constexpr size_t kSaltLength = 8;
// BIO_set_cipher reads only the cipher's key length, 32 bytes for AES-256, from the start of these
// 80.
constexpr int kDerivedLength = 80;
constexpr int kPieceSize = 128;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The derived key material is wiped however the caller leaves.
struct KeyMaterial {
    unsigned char bytes[kDerivedLength];
    ~KeyMaterial() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Feeds the ciphertext through the cipher filter in pieces and completes the
// last block; false when a piece is not taken whole or the padding is bad.
bool runCipher(BIO* source, BIO* cipher)
{
    unsigned char piece[kPieceSize];
    // The loop ends when the source is drained or a read returns no bytes.
    while (BIO_pending(source) > 0 || !BIO_eof(source)) {
        const int n = BIO_read(source, piece, sizeof piece);
        if (n <= 0) {
            break;
        }
        if (BIO_write(cipher, piece, n) != n) {
            return false;
        }
    }
    // The flush decrypts the last block and checks its padding; it is retried only while the
    // filter asks for a retry.
    while (BIO_flush(cipher) <= 0) {
        if (!BIO_should_retry(cipher)) {
            return false;
        }
    }
    // A status of 1 means the final block's padding was valid.
    return BIO_get_cipher_status(cipher) == 1;
}

} // namespace

ProtectedValue::ProtectedValue(const std::string& stored)
{
    // Needs a marker at 0 and 2 with '1' between and more than five characters; "$1$..." and
    // "!1!..." qualify, "$1!..." is kept as plain text.
    const bool prefixed = stored.size() > 5 && (stored[0] == '$' || stored[0] == '!') && stored[1] == '1' &&
                          stored[2] == stored[0];
    if (!prefixed) {
        value_ = stored;
        return;
    }
    // Set before deciphering so isEnciphered stays true when a later step fails.
    enciphered_ = true;
    decipher(stored);
}

void ProtectedValue::decipher(const std::string& stored)
{
    const char separator = stored[0];
    const size_t third = stored.find(separator, 3);
    // Base64 text never holds '$' or '!', so exactly one more marker must follow; none or two
    // rejects the text.
    if (third == std::string::npos || stored.find(separator, third + 1) != std::string::npos) {
        return;
    }
    const std::vector<unsigned char> salt = Base64::decode(std::string_view(stored).substr(3, third - 3));
    // The hex is recorded before the length check, so a wrong-sized salt still shows.
    saltHex_ = bytesToHex(salt);
    if (salt.size() != kSaltLength) {
        return;
    }
    const std::vector<unsigned char> data = Base64::decode(std::string_view(stored).substr(third + 1));
    const int ivLength = EVP_CIPHER_get_iv_length(EVP_aes_256_cbc());
    if (data.size() < static_cast<size_t>(ivLength)) {
        return;
    }
    // The first 16 bytes are the IV and the rest the ciphertext; e.g. 48 decoded bytes give 16 and
    // 32.
    const std::vector<unsigned char> iv(data.begin(), data.begin() + ivLength);
    const std::vector<unsigned char> ciphertext(data.begin() + ivLength, data.end());
    ivHex_ = bytesToHex(iv);
    ciphertextHex_ = bytesToHex(ciphertext);

    const std::vector<unsigned char> passPhrase(std::begin(kPassPhrase), std::end(kPassPhrase));
    std::vector<unsigned char> plaintext = decryptProtectedValue(passPhrase, salt, iv, kIterations, ciphertext);
    if (!plaintext.empty()) {
        // The last plaintext byte is dropped, so a 6-byte plaintext gives a 5-character value. The
        // non-empty check keeps end() - 1 valid.
        value_.assign(plaintext.begin(), plaintext.end() - 1);
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
    }
}

std::vector<unsigned char> decryptProtectedValue(const std::vector<unsigned char>& passPhrase,
                                                 const std::vector<unsigned char>& salt,
                                                 const std::vector<unsigned char>& iv, int iterations,
                                                 const std::vector<unsigned char>& ciphertext)
{
    const EVP_CIPHER* cipher = EVP_aes_256_cbc();
    if (iv.size() != static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher)) || salt.size() != kSaltLength ||
        passPhrase.size() > INT_MAX || ciphertext.size() > INT_MAX) {
        return {};
    }
    KeyMaterial derived;
    // The derived bytes live in KeyMaterial and are wiped when it leaves scope on any path.
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(passPhrase.data()), static_cast<int>(passPhrase.size()),
                          salt.data(), static_cast<int>(salt.size()), iterations, EVP_sha256(), kDerivedLength,
                          derived.bytes) != 1) {
        return {};
    }
    // An empty vector may have no storage; the BIO still needs a buffer.
    static const unsigned char kNothing = 0;
    BioPtr source(BIO_new_mem_buf(ciphertext.empty() ? &kNothing : ciphertext.data(),
                                  static_cast<int>(ciphertext.size())));
    BioPtr sink(BIO_new(BIO_s_mem()));
    BioPtr filter(BIO_new(BIO_f_cipher()));
    if (!source || !sink || !filter ||
        BIO_set_cipher(filter.get(), cipher, derived.bytes, iv.data(), 0) != 1) {
        return {};
    }
    // Writes into the filter come out decrypted in the sink.
    BIO_push(filter.get(), sink.get());
    const bool ok = runCipher(source.get(), filter.get());
    // The sink stays owned by its own pointer.
    BIO_pop(filter.get());

    char* output = nullptr;
    const long length = BIO_get_mem_data(sink.get(), &output);
    std::vector<unsigned char> plaintext;
    // Output is kept only when the whole run and padding check succeeded; partial output is still
    // wiped below.
    if (ok && length > 0) {
        plaintext.assign(output, output + length);
    }
    if (length > 0) {
        OPENSSL_cleanse(output, static_cast<size_t>(length));
    }
    return plaintext;
}

std::string bytesToHex(const std::vector<unsigned char>& bytes)
{
    return toHexString(bytes);
}
