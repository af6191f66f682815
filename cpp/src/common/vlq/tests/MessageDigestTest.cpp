/*
 * Tests MessageDigest, which hashes input with an OpenSSL EVP_MD, or computes an HMAC when given a
 * non-empty key, and returns raw bytes or lowercase hex text. Input can be a memory buffer, a file
 * path, an open descriptor read from its current position, a given number of leading bytes of a
 * descriptor, or a BIO. Expected results are fixed hex strings; file content comes from
 * patternBytes and is written into a ScratchDir, with sizes around 2^20 so that a file needs
 * several reads. Unreadable, null or too short input gives an empty result, and the descriptor
 * cases also check that the caller's position and open state are kept.
 */
#include "MessageDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchDir.h"

namespace {

// The results the tests expect for the three bytes "abc" and for no bytes at all.
const std::string kSha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kSha256Empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Deterministic content whose digests were computed with python3's hashlib.
std::string patternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // Byte i is (i*31+7) mod 256, so the bytes start 7, 38, 69, and a shorter content is
        // always the start of a longer one.
        bytes[i] = static_cast<char>((i * 31 + 7) & 0xff);
    }
    return bytes;
}

} // namespace

TEST(MessageDigest, Sha256OfBuffer)
{
    const MessageDigest sha256(EVP_sha256());
    EXPECT_EQ(sha256.hexOfBuffer("abc", 3), kSha256Abc);
    // Length 0 reads up to the first NUL.
    EXPECT_EQ(sha256.hexOfBuffer("abc\0def", 0), kSha256Abc);
    EXPECT_EQ(sha256.hexOfBuffer("", 0), kSha256Empty);
    // A null pointer gives empty text whatever the length.
    EXPECT_EQ(sha256.hexOfBuffer(nullptr, 3), "");
    EXPECT_EQ(sha256.hexOfBuffer(nullptr, 0), "");
}

TEST(MessageDigest, OfBufferReplacesTheVectorContent)
{
    const MessageDigest sha256(EVP_sha256());
    std::vector<unsigned char> out{1, 2, 3};
    // ofBuffer writes into out, so the 1, 2, 3 already there must not show in the result.
    sha256.ofBuffer("abc", 3, out);
    EXPECT_EQ(toHexString(out), kSha256Abc);

    out = {1, 2, 3};
    // On null input out is emptied, not left with its old bytes.
    sha256.ofBuffer(nullptr, 3, out);
    EXPECT_TRUE(out.empty());
}

// RFC 4231, the HMAC-SHA-512 results of test cases 1 to 4, 6 and 7 (case 5
// is a truncated output).
TEST(MessageDigest, HmacSha512MatchesRfc4231)
{
    struct Case {
        std::vector<unsigned char> key;
        std::string data;
        std::string expected;
    };
    std::vector<unsigned char> key4;
    // key4 is the bytes 1 to 25.
    for (unsigned char b = 1; b <= 25; ++b) {
        key4.push_back(b);
    }
    const std::vector<Case> cases = {
        {std::vector<unsigned char>(20, 0x0b), "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {std::vector<unsigned char>(20, 0xaa), std::string(50, '\xdd'),
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {key4, std::string(50, '\xcd'),
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {std::vector<unsigned char>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {std::vector<unsigned char>(131, 0xaa),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A non-empty key turns the object into an HMAC over SHA-512.
        const MessageDigest hmac(EVP_sha512(), c.key);
        EXPECT_EQ(hmac.hexOfBuffer(c.data.data(), c.data.size()), c.expected) << "case " << i;
        // The same key given as the bytes of a string.
        const MessageDigest fromText(EVP_sha512(), std::string(c.key.begin(), c.key.end()));
        EXPECT_EQ(fromText.hexOfBuffer(c.data.data(), c.data.size()), c.expected) << "case " << i;
    }
}

TEST(MessageDigest, EmptyKeyMeansPlainDigest)
{
    const MessageDigest noKey(EVP_sha256(), std::vector<unsigned char>());
    // The result must equal the unkeyed digest of "abc".
    EXPECT_EQ(noKey.hexOfBuffer("abc", 3), kSha256Abc);
}

TEST(MessageDigest, FilesAreStreamedInBlocks)
{
    // Sizes 0, 2^20 and 2^20+1 cover an empty file, a file needing several reads, and one byte
    // more.
    static_assert(1048576 > MessageDigest::kReadBlockSize, "the large files must span several reads");
    struct Case {
        size_t size;
        std::string sha256;
        std::string hmacSha512; // key "key"
    };
    const std::vector<Case> cases = {
        {0, kSha256Empty,
         "84fa5aa0279bbc473267d05a53ea03310a987cecc4c1535ff29b6d76b8f1444a728df3aadb89d4a9a6709e1998f373566e8f824a8ca93b1821f0b69bc2a2f65e"},
        {1048576, "06b7bbfb7824aa03382051691630eb26de85102d1b08a81e907ec0744cd8a286",
         "b13f16ff1927329d74f759e24ce0e1f6a0e901c9eb2c6ddeb40d198d7b2aeb116ef747e23490f4ea9f77437743eac82d1f9f7ad589c478f89bdc64ca852dcbbb"},
        {1048577, "0d09f3eabb5c78e5d435c41e3b3755f1c4d038657f739d0be0083c24e71235df",
         "5faa7ae035e9a4d2efc4f268dd5e635f6608da4d5b66bb9234c166528436a8688a7ad98ea6649438b5db18d65ced2d7ba9cd77bd4e064bb63ce1e408ccfc63fa"},
    };
    ScratchDir dir;
    const MessageDigest sha256(EVP_sha256());
    // A string key: HMAC-SHA-512 with the three bytes "key".
    const MessageDigest hmac(EVP_sha512(), "key");
    for (const Case& c : cases) {
        // write returns the path of the new file, which hexOfFile opens and reads itself.
        const auto file = dir.write("data-" + std::to_string(c.size), patternBytes(c.size));
        EXPECT_EQ(sha256.hexOfFile(file), c.sha256) << c.size;
        EXPECT_EQ(hmac.hexOfFile(file), c.hmacSha512) << c.size;
    }
}

TEST(MessageDigest, FilesThatCannotBeReadGiveNoDigest)
{
    ScratchDir dir;
    const MessageDigest sha256(EVP_sha256());
    // An empty path and a missing file both give empty text.
    EXPECT_EQ(sha256.hexOfFile(""), "");
    EXPECT_EQ(sha256.hexOfFile(dir.path() / "missing"), "");
    // A directory opens as a file but cannot be read.
    EXPECT_EQ(sha256.hexOfFile(dir.path()), "");
    EXPECT_EQ(MessageDigest(EVP_sha512(), "key").hexOfFile(dir.path()), "");
}

TEST(MessageDigest, DescriptorIsReadFromItsPositionAndStaysOpen)
{
    ScratchDir dir;
    const auto file = dir.write("data", patternBytes(100));
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // From offset 10, hexOfFd hashes bytes 10 to 99 only.
    ASSERT_EQ(::lseek(fd, 10, SEEK_SET), 10);

    const MessageDigest sha256(EVP_sha256());
    EXPECT_EQ(sha256.hexOfFd(fd), "6008a1152fe8a7645f749196cf4fb4096f9440e7e38635edef5252954cec26a3");
    // Still open, and now at its end: the digest of nothing more.
    EXPECT_EQ(::fcntl(fd, F_GETFD), 0);
    EXPECT_EQ(sha256.hexOfFd(fd), kSha256Empty);
    ::close(fd);
}

TEST(MessageDigest, RangeIsExactlyTheFirstBytesOfTheDescriptor)
{
    static_assert(1048577 > MessageDigest::kRangeBlockSize, "the whole file must span several reads");
    ScratchDir dir;
    const auto file = dir.write("data", patternBytes(1048577));
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // With the position at 10, the range must still be read from offset 0; the expected digests
    // are those of the whole 2^20+1 and 2^20 byte files in the test above, since patternBytes
    // content of one length starts the longer one.
    ASSERT_EQ(::lseek(fd, 10, SEEK_SET), 10);
    struct Case {
        uint64_t size;
        std::string sha256;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {1048577, "0d09f3eabb5c78e5d435c41e3b3755f1c4d038657f739d0be0083c24e71235df", ""},
        // The byte after the range is never read.
        {1048576, "06b7bbfb7824aa03382051691630eb26de85102d1b08a81e907ec0744cd8a286", ""},
        {0, kSha256Empty, ""},
        // The file is shorter than the range (it shrank): no digest.
        {1048578, "", "it ended at byte 1048577 of 1048578"},
    };
    const MessageDigest sha256(EVP_sha256());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Each size is tried without and with the failure text; only the too-long range fills it.
        EXPECT_EQ(sha256.hexOfRange(fd, c.size), c.sha256);
        std::string failure;
        EXPECT_EQ(sha256.hexOfRange(fd, c.size, failure), c.sha256);
        EXPECT_EQ(failure, c.failure);
    }
    // The keyed form over all 1048577 bytes matches the HMAC of the same file in the streaming
    // test.
    EXPECT_EQ(MessageDigest(EVP_sha512(), "key").hexOfRange(fd, 1048577),
              "5faa7ae035e9a4d2efc4f268dd5e635f6608da4d5b66bb9234c166528436a8688a7ad98ea6649438b5db18d65ced2d7ba9cd77bd4e0"
              "64bb63ce1e408ccfc63fa");
    // The position is the caller's.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 10);
    ::close(fd);

    // An invalid descriptor gives empty text.
    EXPECT_EQ(sha256.hexOfRange(-1, 0), "");
    const int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    // A directory descriptor opens, but reading it fails with EISDIR, so the result is empty.
    EXPECT_EQ(sha256.hexOfRange(directory, 1), "");
    std::string failure;
    EXPECT_EQ(sha256.hexOfRange(directory, 1, failure), "");
    // The system's text for EISDIR.
    EXPECT_EQ(failure, "Is a directory");
    ::close(directory);
}

TEST(MessageDigest, DescriptorZeroOrBelowIsNotRead)
{
    // Standard input is a pipe holding data: hexOfFd(0) must leave it there.
    int pipeFds[2];
    // The pipe holds "abc" and becomes descriptor 0, while the real standard input is kept in
    // savedStdin.
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], "abc", 3), 3);
    ::close(pipeFds[1]);
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ASSERT_EQ(::dup2(pipeFds[0], 0), 0);
    ::close(pipeFds[0]);

    const MessageDigest sha256(EVP_sha256());
    // Both 0 and -1 give empty text.
    EXPECT_EQ(sha256.hexOfFd(0), "");
    EXPECT_EQ(sha256.hexOfFd(-1), "");
    char buffer[4] = {};
    // All three bytes are still in the pipe, so hexOfFd(0) did not read them.
    EXPECT_EQ(::read(0, buffer, sizeof buffer), 3);

    ::dup2(savedStdin, 0);
    ::close(savedStdin);
}

TEST(MessageDigest, ComputeLeavesTheSourceUnchained)
{
    const MessageDigest sha256(EVP_sha256());
    // memoryBio wraps the three bytes in a BIO that the test frees itself.
    BIO* source = MessageDigest::memoryBio("abc", 3);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(toHexString(sha256.compute(source)), kSha256Abc);
    // After compute, no BIO is chained after the source.
    EXPECT_EQ(BIO_next(source), nullptr);
    BIO_free(source);
    // A null BIO gives an empty vector.
    EXPECT_TRUE(sha256.compute(nullptr).empty());
}

TEST(MessageDigest, HexText)
{
    EXPECT_EQ(toHexString({}), "");
    // Each byte becomes two lowercase hex digits with no separator: 0x0f gives "0f", 0xa0 gives
    // "a0".
    EXPECT_EQ(toHexString({0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}
