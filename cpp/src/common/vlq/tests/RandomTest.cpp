#include "Random.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <stdexcept>
#include <vector>

#include <ace/Time_Value.h>
#include <gtest/gtest.h>

namespace {

// Hands out the given words in turn; drawing past the end throws, which
// fails the test instead of feeding a loop that draws for ever.
class Words {
public:
    Words(std::initializer_list<uint32_t> words) : words_(words) {}
    Random::WordSource source()
    {
        return [this] {
            if (words_.empty())
                throw std::logic_error("more words drawn than given");
            const uint32_t word = words_.front();
            words_.pop_front();
            return word;
        };
    }
    size_t left() const { return words_.size(); }

private:
    std::deque<uint32_t> words_;
};

std::vector<unsigned> filled(size_t count, Words& words)
{
    std::vector<unsigned char> buffer(count + 1, 0xee); // one guard byte
    Random::fillBytes(buffer.data(), count, words.source());
    EXPECT_EQ(buffer[count], 0xee) << "wrote past the count";
    return std::vector<unsigned>(buffer.begin(), buffer.begin() + count);
}

} // namespace

TEST(Random, UniformRejectsTheBiasedLowWords)
{
    struct Case {
        uint32_t n;
        std::initializer_list<uint32_t> words;
        uint32_t expected;
    };
    const Case cases[] = {
        // 2^32 mod 3 = 1: the word 0 is drawn again.
        {3, {0, 5}, 2},
        {3, {1}, 1},
        {3, {0xffffffffu}, 0},
        // 2^32 mod 10 = 6: words 0 to 5 are rejected.
        {10, {5, 4, 6}, 6},
        {2, {0xfffffffeu}, 0},
        {0x80000001u, {0x7ffffffeu, 0x80000001u}, 0},
        {0xffffffffu, {0, 0xfffffffeu}, 0xfffffffeu},
    };
    for (const Case& c : cases) {
        Words words(c.words);
        EXPECT_EQ(Random::uniform(c.n, words.source()), c.expected) << "n = " << c.n;
        EXPECT_EQ(words.left(), 0u) << "n = " << c.n;
    }
}

TEST(Random, UniformBelowTwoDrawsNothing)
{
    Words none({});
    EXPECT_EQ(Random::uniform(0, none.source()), 0u);
    EXPECT_EQ(Random::uniform(1, none.source()), 0u);
}

TEST(Random, FillBytesTakesFourBytesOfEachWordFromTheEnd)
{
    Words empty({});
    EXPECT_TRUE(filled(0, empty).empty());

    Words two({0x04030201u, 0x00000005u});
    EXPECT_EQ(filled(5, two), (std::vector<unsigned>{0x05, 0x04, 0x03, 0x02, 0x01}));

    // Zero bytes are output like any other value, not skipped.
    Words zeros({0x00000101u, 0xaabbccddu});
    EXPECT_EQ(filled(6, zeros), (std::vector<unsigned>{0xcc, 0xdd, 0x00, 0x00, 0x01, 0x01}));

    Words exact({0xd4c3b2a1u, 0x11223344u});
    EXPECT_EQ(filled(8, exact), (std::vector<unsigned>{0x11, 0x22, 0x33, 0x44, 0xd4, 0xc3, 0xb2, 0xa1}));
}

TEST(Random, SeededWordCombinesTheLowHalvesOfTwoCalls)
{
    for (unsigned seed : {1u, 7u, 12345u}) {
        std::srand(seed);
        const uint32_t first = static_cast<uint32_t>(std::rand());
        const uint32_t second = static_cast<uint32_t>(std::rand());
        std::srand(seed);
        EXPECT_EQ(Random::seededWord(), ((first & 0xffffu) << 16) | (second & 0xffffu)) << "seed " << seed;
    }
}

TEST(Random, KernelDrawsStayInRange)
{
    std::set<uint32_t> words;
    for (int i = 0; i < 16; ++i) {
        words.insert(Random::random());
        EXPECT_LT(Random::uniform(7), 7u);
    }
    // Sixteen equal 32-bit words would mean the source is broken.
    EXPECT_GT(words.size(), 1u);

    unsigned char buffer[64] = {};
    Random::fillBytes(buffer, sizeof buffer);
    EXPECT_NE(std::set<unsigned char>(buffer, buffer + sizeof buffer).size(), 1u);
}

namespace {

// Stand-ins for the kernel read and the seeding clock; the tests set what
// they answer.
ssize_t kernelAnswer = -1;
int kernelReads = 0;
ACE_Time_Value seedTime;

ssize_t fakeKernel(void* buffer, size_t count)
{
    ++kernelReads;
    const uint32_t word = 0xa1b2c3d4u;
    std::memcpy(buffer, &word, count < sizeof word ? count : sizeof word);
    return kernelAnswer;
}

ACE_Time_Value fakeClock()
{
    return seedTime;
}

class RandomSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernelReads = 0;
        Random::useSources(&fakeKernel, &fakeClock);
    }
    void TearDown() override { Random::useSources(nullptr, nullptr); }
};

// The words the fallback gives after seeding with `seed`.
std::vector<uint32_t> fallbackWords(unsigned seed, int count)
{
    std::srand(seed);
    std::vector<uint32_t> words;
    for (int i = 0; i < count; ++i) {
        const uint32_t high = static_cast<uint32_t>(std::rand()) & 0xffffu;
        words.push_back((high << 16) | (static_cast<uint32_t>(std::rand()) & 0xffffu));
    }
    return words;
}

} // namespace

TEST_F(RandomSourcesTest, KernelWordIsTakenWhenAllFourBytesCome)
{
    kernelAnswer = 4;
    EXPECT_EQ(Random::random(), 0xa1b2c3d4u);
    EXPECT_EQ(kernelReads, 1);
}

// A kernel read that fails or comes short switches that draw to the C
// library's generator, seeded once from the time of day and the thread.
TEST_F(RandomSourcesTest, FailedKernelReadFallsBackToTheSeededGenerator)
{
    struct Case {
        ssize_t answer;
        ACE_Time_Value time;
        uint32_t timeBits; // (seconds << 16) | microseconds, to 32 bits
    };
    const Case cases[] = {
        {-1, ACE_Time_Value(1000, 5), (1000u << 16) | 5u},
        {3, ACE_Time_Value(70000, 999999), (70000u << 16) | 999999u},
        {0, ACE_Time_Value(-1), 0xffff0000u}, // the clock could not be read
    };
    const uint32_t thread = static_cast<uint32_t>(pthread_self());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::vector<uint32_t> expected = fallbackWords(c.timeBits ^ thread, 2);
        kernelAnswer = c.answer;
        seedTime = c.time;
        Random::useSources(&fakeKernel, &fakeClock); // seeds again at the next draw
        EXPECT_EQ(Random::random(), expected[0]);
        EXPECT_EQ(Random::random(), expected[1]) << "seeded once, not at every draw";
    }
}
