/*
 * Computes a digest or HMAC of a byte stream through OpenSSL's EVP interface. Buffers, descriptors
 * and files are wrapped in a source BIO, which compute drains through a message-digest filter BIO
 * whose context initKeyed has set up. hexOfRange skips the BIO chain: it reads with pread and
 * feeds a context directly. finish closes a context as a plain digest or, when the context was set
 * up for signing, as an HMAC, and toHexString renders the bytes. Each OpenSSL object is held by a
 * unique_ptr, so every early return frees it, and each failure yields an empty vector or string.
 */
#include "MessageDigest.h"

#include <climits>
#include <cstring>
#include <memory>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <openssl/crypto.h>

namespace {

// Deleters that let unique_ptr free each kind of OpenSSL object with its matching free function on
// every return path.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

using BioPtr = std::unique_ptr<BIO, BioFree>;

} // namespace

// The string's bytes, embedded NULs included, are copied into the key vector unchanged.
MessageDigest::MessageDigest(const EVP_MD* digest, const std::string& key)
    : digest_(digest), key_(key.begin(), key.end())
{
}

MessageDigest::MessageDigest(const EVP_MD* digest, const std::vector<unsigned char>& key)
    : digest_(digest), key_(key)
{
}

std::string MessageDigest::hexOfBuffer(const void* data, size_t length) const
{
    // hexOfSource takes ownership of the BIO, so a null BIO from memoryBio (null data or over
    // INT_MAX bytes) becomes an empty string.
    return hexOfSource(memoryBio(data, length));
}

void MessageDigest::ofBuffer(const void* data, size_t length, std::vector<unsigned char>& out) const
{
    // Cleared first so that each failure path below leaves out empty, not holding an earlier
    // digest.
    out.clear();
    BioPtr source(memoryBio(data, length));
    if (source) {
        out = compute(source.get());
    }
}

std::string MessageDigest::hexOfFd(int fd) const
{
    // Descriptor 0 is standard input, never an archive: read nothing from it.
    return fd <= 0 ? std::string() : hexOfSource(fdBio(fd));
}

std::string MessageDigest::hexOfRange(int fd, uint64_t size) const
{
    std::string failure;
    // The reason for a failure is thrown away here; use the three-argument overload to get it.
    return hexOfRange(fd, size, failure);
}

std::string MessageDigest::hexOfRange(int fd, uint64_t size, std::string& failure) const
{
    // An empty vector from computeRange becomes an empty string, because toHexString of no bytes
    // is "".
    return fd < 0 ? std::string() : toHexString(computeRange(fd, size, failure));
}

std::vector<unsigned char> MessageDigest::computeRange(int fd, uint64_t size, std::string& failure) const
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    if (!context || !initKeyed(context.get())) {
        return {};
    }
    // The buffer is the smaller of size and 64 KiB; for size 0 it is empty, the loop never runs,
    // and the result is the digest of empty input.
    std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(size, kRangeBlockSize)));
    for (uint64_t offset = 0; offset < size;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - offset, block.size()));
        // pread reads at an explicit offset, so the descriptor's own position is never moved and
        // `size` is never passed: want is at most size - offset.
        const ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(offset));
        // A read interrupted by a signal is retried at the same offset.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // 0 before `size`: the file is shorter than it was.
        if (got <= 0) {
            failure = got == 0 ? "it ended at byte " + std::to_string(offset) + " of " + std::to_string(size)
                               : std::string(std::strerror(errno));
            return {};
        }
        if (EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(got)) != 1) {
            return {};
        }
        // A short read just advances offset by what arrived; e.g. size 100000 with reads of 65536
        // then 34464 ends at exactly 100000.
        offset += static_cast<uint64_t>(got);
    }
    return finish(context.get());
}

std::string MessageDigest::hexOfFile(const std::filesystem::path& path) const
{
    return hexOfSource(fileBio(path));
}

std::string MessageDigest::hexOfSource(BIO* source) const
{
    // Takes ownership of the source so it is freed after compute, on success or failure.
    BioPtr owned(source);
    return owned ? toHexString(compute(owned.get())) : std::string();
}

std::vector<unsigned char> MessageDigest::compute(BIO* source) const
{
    if (source == nullptr || digest_ == nullptr) {
        return {};
    }
    // The md filter hashes every byte that passes through it on a read, so draining the chain
    // feeds the digest; its context belongs to the filter.
    BioPtr filter(BIO_new(BIO_f_md()));
    EVP_MD_CTX* context = nullptr;
    if (!filter || BIO_get_md_ctx(filter.get(), &context) <= 0 || !initKeyed(context)) {
        return {};
    }
    // The filter is chained on top of the caller's source; reads from the filter pull from the
    // source.
    BIO_push(filter.get(), source);
    std::vector<unsigned char> result;
    if (drainBio(filter.get())) {
        // finish must run before the filter is freed, because the context belongs to the filter.
        result = finish(context);
    }
    // The source goes back to the caller unchained; the filter dies here.
    BIO_pop(filter.get());
    return result;
}

bool MessageDigest::initDigestBio(BIO* digestBio, EVP_PKEY* hmacKey) const
{
    EVP_MD_CTX* context = nullptr;
    if (digestBio == nullptr || BIO_get_md_ctx(digestBio, &context) <= 0) {
        return false;
    }
    return initContext(context, hmacKey);
}

bool MessageDigest::initKeyed(EVP_MD_CTX* context) const
{
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
    if (!key_.empty()) {
        // Only a non-empty key makes an HMAC; with no key, key stays null and initContext starts a
        // plain digest.
        key.reset(makeHmacKey());
        if (!key) {
            return false;
        }
    }
    // The context keeps its own reference to the key.
    return initContext(context, key.get());
}

bool MessageDigest::initContext(EVP_MD_CTX* context, EVP_PKEY* hmacKey) const
{
    if (context == nullptr || digest_ == nullptr) {
        return false;
    }
    if (hmacKey != nullptr) {
        // Setting up for signing gives the context a key context, which finish later uses to tell
        // an HMAC from a plain digest.
        return EVP_DigestSignInit(context, nullptr, digest_, nullptr, hmacKey) == 1;
    }
    return EVP_DigestInit_ex(context, digest_, nullptr) == 1;
}

bool MessageDigest::drainBio(BIO* chain)
{
    // The bytes read are discarded; the digest happens as a side effect of the read through the
    // filter.
    char block[kReadBlockSize];
    while (BIO_pending(chain) > 0 || !BIO_eof(chain)) {
        const int n = BIO_read(chain, block, sizeof block);
        // A read of 0 ends the loop even if BIO_eof has not yet reported the end.
        if (n == 0) {
            break;
        }
        if (n < 0) {
            return false;
        }
    }
    return true;
}

std::vector<unsigned char> MessageDigest::finish(EVP_MD_CTX* context) const
{
    if (context == nullptr) {
        return {};
    }
    // A context set up for signing carries a key context: that is the HMAC.
    if (EVP_MD_CTX_get_pkey_ctx(context) == nullptr) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (EVP_DigestFinal_ex(context, digest, &length) != 1) {
            return {};
        }
        return std::vector<unsigned char>(digest, digest + length);
    }
    size_t length = 0;
    // The first call with a null buffer only reports the HMAC's maximum length; the second writes
    // it and may set a shorter actual length, hence the resize.
    if (EVP_DigestSignFinal(context, nullptr, &length) != 1) {
        return {};
    }
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSignFinal(context, signature.data(), &length) != 1) {
        return {};
    }
    signature.resize(length);
    return signature;
}

EVP_PKEY* MessageDigest::makeHmacKey() const
{
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context(EVP_PKEY_CTX_new_id(EVP_PKEY_HMAC, nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1) {
        return nullptr;
    }
    // The key is passed as hex so that key bytes of any value, NUL included, reach OpenSSL intact.
    std::string hexKey = toHexString(key_);
    const bool keySet = EVP_PKEY_CTX_ctrl_str(context.get(), "hexkey", hexKey.c_str()) > 0;
    // The key text is a secret: do not leave it behind in freed memory.
    OPENSSL_cleanse(&hexKey[0], hexKey.size());
    EVP_PKEY* key = nullptr;
    if (!keySet || EVP_PKEY_keygen(context.get(), &key) != 1) {
        // EVP_PKEY_free accepts null, so this covers both the failure in which no key was made and
        // a partial one.
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

BIO* MessageDigest::memoryBio(const void* data, size_t length)
{
    if (data == nullptr) {
        return nullptr;
    }
    if (length == 0) {
        // Length 0 is taken as a NUL-terminated string, so binary data that really is empty or has
        // a leading NUL cannot be hashed this way.
        length = std::strlen(static_cast<const char*>(data));
    }
    if (length > static_cast<size_t>(INT_MAX)) {
        return nullptr; // beyond what a memory BIO can describe
    }
    return BIO_new_mem_buf(data, static_cast<int>(length));
}

BIO* MessageDigest::fdBio(int fd)
{
    // BIO_NOCLOSE leaves the descriptor open when the BIO is freed.
    return fd < 0 ? nullptr : BIO_new_fd(fd, BIO_NOCLOSE);
}

BIO* MessageDigest::fileBio(const std::filesystem::path& path)
{
    return path.empty() ? nullptr : BIO_new_file(path.c_str(), "rb");
}

std::string toHexString(const std::vector<unsigned char>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        // The high nibble comes first; e.g. byte 171 (0xab) gives 'a' then 'b'.
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}
