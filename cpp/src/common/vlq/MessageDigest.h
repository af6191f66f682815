#pragma once
// MessageDigest: an OpenSSL digest (SHA-256, SHA-512, ...) or, with a key, an
// HMAC under that digest, over a memory buffer, an open file descriptor or a
// file. Data is streamed in fixed-size reads, so a file of any size is hashed
// in constant memory.
//
// Nothing here throws or logs: every failure (an OpenSSL object that cannot be
// made, a file that cannot be opened, a read error) gives an empty result,
// which callers take as "no digest".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>

class MessageDigest {
public:
    // Bytes asked for per read from the source.
    static constexpr int kReadBlockSize = 16384;
    // Bytes read per block by hexOfRange, straight into the digest without a
    // filter chain. Four times the block above, yet small enough to stay in
    // the processor's cache between the kernel's copy and the digest: much
    // larger blocks (128 KiB and up) measured slower, not faster.
    static constexpr size_t kRangeBlockSize = 64 * 1024;

    // An empty key means a plain digest, a non-empty one an HMAC. The digest
    // algorithm is not owned (OpenSSL's built-in ones are static).
    explicit MessageDigest(const EVP_MD* digest, const std::string& key = std::string());
    MessageDigest(const EVP_MD* digest, const std::vector<unsigned char>& key);

    // Length 0 means: up to the first NUL (so pass the real length for
    // binary data). Empty for a null pointer or any failure.
    std::string hexOfBuffer(const void* data, size_t length) const;
    // The raw digest into out, which is emptied first and stays empty for a
    // null pointer or any failure. Length as for hexOfBuffer.
    void ofBuffer(const void* data, size_t length, std::vector<unsigned char>& out) const;
    // Everything read from the descriptor's current position to its end; the
    // descriptor stays open. Empty for a descriptor of 0 or below.
    std::string hexOfFd(int fd) const;
    // Exactly the first `size` bytes of the descriptor (a regular file), read
    // from offset 0 without moving its position and never beyond `size`.
    // Empty when fewer bytes can be read (the file shrank), on a read error,
    // for a descriptor below 0, or any failure.
    std::string hexOfRange(int fd, uint64_t size) const;
    // The same; when the bytes could not all be read, `failure` says why:
    // "it ended at byte N of M" or the system's text for the read error.
    std::string hexOfRange(int fd, uint64_t size, std::string& failure) const;
    // The file's content; empty for an empty path, a file that cannot be
    // opened or read (a directory, say), or any failure.
    std::string hexOfFile(const std::filesystem::path& path) const;

    // The raw digest of everything read from the source; empty on failure.
    // The source is left to the caller and is no longer chained on return.
    std::vector<unsigned char> compute(BIO* source) const;

    // The steps of compute, offered on their own.
    // Set up the digest filter's context for this digest (and key, when
    // hmacKey is not null); false when that fails.
    bool initDigestBio(BIO* digestBio, EVP_PKEY* hmacKey) const;
    // The same for a context of the caller's.
    bool initContext(EVP_MD_CTX* context, EVP_PKEY* hmacKey) const;
    // Read the chain to its end; false on a read error.
    static bool drainBio(BIO* chain);
    // The final digest or HMAC of the context; empty on failure.
    std::vector<unsigned char> finish(EVP_MD_CTX* context) const;
    // The HMAC key object for the key; null when it cannot be made. The
    // caller frees it with EVP_PKEY_free.
    EVP_PKEY* makeHmacKey() const;

    // Source BIOs (null on failure); the caller frees them with BIO_free.
    // The buffer is not copied and must outlive the BIO; length as for
    // hexOfBuffer. The descriptor is not closed by the BIO. The file is
    // opened with mode "rb".
    static BIO* memoryBio(const void* data, size_t length);
    static BIO* fdBio(int fd);
    static BIO* fileBio(const std::filesystem::path& path);

private:
    std::string hexOfSource(BIO* source) const;
    // initContext with this digest's own key, if it has one.
    bool initKeyed(EVP_MD_CTX* context) const;
    std::vector<unsigned char> computeRange(int fd, uint64_t size, std::string& failure) const;

    const EVP_MD* digest_;
    std::vector<unsigned char> key_;
};

// Two lower-case hexadecimal digits per byte.
std::string toHexString(const std::vector<unsigned char>& bytes);
