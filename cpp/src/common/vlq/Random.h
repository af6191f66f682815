#pragma once
// Random: the process's random numbers. Words come from the kernel
// (getrandom); a draw the kernel cannot serve falls back to the C library's
// generator, seeded once per process on first use. Draws are serialised by
// one process-wide recursive mutex; a lock that cannot be taken throws
// VLQ::LogicError.
//
// fillBytes and uniform also take any word source, so their use of the words
// can be checked with known input; the kernel read and the seeding clock
// behind random() can be replaced the same way.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

class ACE_Time_Value;

class Random {
public:
    using WordSource = std::function<uint32_t()>;
    // Fills the buffer from the kernel; the bytes read, or -1.
    using KernelRead = ssize_t (*)(void* buffer, size_t count);
    // The time of day that seeds the fallback.
    using SeedClock = ACE_Time_Value (*)();

    // Seeds the C library's generator unless that was done already.
    static void init();
    // A 32-bit random word.
    static uint32_t random();
    // Fills count bytes from the last one towards the first, four bytes from
    // each word (low byte first).
    static void fillBytes(void* buffer, size_t count);
    static void fillBytes(void* buffer, size_t count, const WordSource& nextWord);
    // A value in 0 .. n - 1, every value equally likely; 0 without drawing
    // when n < 2.
    static uint32_t uniform(uint32_t n);
    static uint32_t uniform(uint32_t n, const WordSource& nextWord);
    // The fallback word: the low 16 bits of two rand() calls, the first one
    // high. Callers other than random() serialise it themselves.
    static uint32_t seededWord();

    // For tests: replaces the kernel read and the seeding clock (null: the
    // real ones) and forgets the seed, so that the next draw seeds again.
    static void useSources(KernelRead kernelRead, SeedClock seedClock);
};
