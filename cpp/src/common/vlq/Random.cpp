#include "Random.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cstdlib>

#include <ace/OS_NS_sys_time.h>
#include <ace/Recursive_Thread_Mutex.h>

#include "CheckedGuard.h"

namespace {

const char* const kSourceFile = "cpp/src/common/vlq/Random";

// Read without the lock on every draw, so it must be atomic.
std::atomic<bool> initialized{false};

ACE_Recursive_Thread_Mutex& mx()
{
    static ACE_Recursive_Thread_Mutex mx_;
    return mx_;
}

using Lock = CheckedGuard<ACE_Recursive_Thread_Mutex>;

ssize_t readKernel(void* buffer, size_t count)
{
    return getrandom(buffer, count, 0);
}

ACE_Time_Value timeOfDay()
{
    // A clock that cannot be read gives -1 seconds.
    return ACE_OS::gettimeofday();
}

// Where draws and the seed come from; read and changed under mx_.
Random::KernelRead kernelSource = &readKernel;
Random::SeedClock seedClock = &timeOfDay;

} // namespace

void Random::init()
{
    Lock lock(mx(), "mx_", kSourceFile, __LINE__, "Random::init");
    if (initialized.load(std::memory_order_acquire)) {
        return;
    }
    const ACE_Time_Value now = seedClock();
    const uint64_t time = (static_cast<uint64_t>(now.sec()) << 16) | static_cast<uint64_t>(now.usec());
    std::srand(static_cast<unsigned>(time ^ static_cast<uint64_t>(pthread_self())));
    initialized.store(true, std::memory_order_release);
}

uint32_t Random::random()
{
    if (!initialized.load(std::memory_order_acquire)) {
        init();
    }
    Lock lock(mx(), "mx_", kSourceFile, __LINE__, "Random::random");
    uint32_t word = 0;
    if (kernelSource(&word, sizeof word) == static_cast<ssize_t>(sizeof word)) {
        return word;
    }
    return seededWord();
}

void Random::useSources(KernelRead kernelRead, SeedClock clock)
{
    Lock lock(mx(), "mx_", kSourceFile, __LINE__, "Random::useSources");
    kernelSource = kernelRead ? kernelRead : &readKernel;
    seedClock = clock ? clock : &timeOfDay;
    initialized.store(false, std::memory_order_release);
}

uint32_t Random::seededWord()
{
    // Only 16 bits of each call: RAND_MAX may be as low as 2^15 - 1 and a
    // shifted int would overflow, and overlapping halves would bias the bits.
    const uint32_t high = static_cast<uint32_t>(std::rand()) & 0xffffu;
    const uint32_t low = static_cast<uint32_t>(std::rand()) & 0xffffu;
    return (high << 16) | low;
}

void Random::fillBytes(void* buffer, size_t count)
{
    fillBytes(buffer, count, &Random::random);
}

void Random::fillBytes(void* buffer, size_t count, const WordSource& nextWord)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    uint32_t word = 0;
    for (size_t i = 0; i < count; ++i) {
        // Every byte of a word is used, zero bytes included, or zeros would
        // come out less often than other values.
        if (i % sizeof word == 0) {
            word = nextWord();
        }
        bytes[count - 1 - i] = static_cast<unsigned char>(word & 0xffu);
        word >>= 8;
    }
}

uint32_t Random::uniform(uint32_t n)
{
    return uniform(n, &Random::random);
}

uint32_t Random::uniform(uint32_t n, const WordSource& nextWord)
{
    if (n < 2) {
        return 0;
    }
    // Words below 2^32 mod n would make the low values more likely.
    const uint32_t threshold = static_cast<uint32_t>(0u - n) % n;
    for (;;) {
        const uint32_t word = nextWord();
        if (word >= threshold) {
            return word % n;
        }
    }
}
