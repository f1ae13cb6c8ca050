#include "platform/allocator_limits.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define TORVEX_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVEX_OWN_ALLOCATOR 1
#endif
#endif

namespace torvex::platform {
namespace {

// Keeps the compiler from leaving out a block that is only written.
void* volatile held_block = nullptr;

// Whether a block of that size, while it is held, is one of the blocks with pages of their own.
bool GetsOwnPages(std::size_t size) {
    const std::size_t before = mallinfo2().hblkhd;
    held_block = std::malloc(size);
    std::memset(held_block, 1, size);
    const std::size_t held = mallinfo2().hblkhd;
    std::free(held_block);
    return held >= before + size;
}

// A shared screen's frame, freed, still leaves the next one its own pages, which go back when it
// is freed in turn; glibc left to itself would serve the second from an arena that keeps them.
TEST(AllocatorLimitsTest, AFreedFrameLeavesTheNextItsOwnPages) {
#ifdef TORVEX_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#endif
    FixAllocatorThresholds();
    constexpr std::size_t kFrame = std::size_t{1280} * 1024 * 4;
    EXPECT_TRUE(GetsOwnPages(kFrame));
    EXPECT_TRUE(GetsOwnPages(kFrame)) << "freeing the first frame raised the threshold";
}

// A thread's burst of small blocks, once freed, goes back from its arena but for a little: the
// threads of calls and shares that take the arenas in turn would otherwise leave each of them as
// big as its largest burst.
TEST(AllocatorLimitsTest, AThreadsFreedBurstGoesBackFromItsArena) {
#ifdef TORVEX_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#endif
    FixAllocatorThresholds();
    const std::size_t before = mallinfo2().arena;
    std::thread([] {
        constexpr std::size_t kBlock = 4096;
        std::array<void*, 384> blocks{};
        for (void*& block : blocks) {
            block = std::malloc(kBlock);
            std::memset(block, 1, kBlock);
        }
        for (void* block : blocks) {
            std::free(block);
        }
    }).join();
    EXPECT_LT(mallinfo2().arena, before + (std::size_t{1} << 20));
}

// What the process holds of its anonymous pages, in KiB.
std::size_t AnonymousKiB() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.starts_with("Anonymous:")) {
            return std::stoul(line.substr(line.find_first_of("0123456789")));
        }
    }
    return 0;
}

// Blocks freed amid the heap, below one still held, go back once the free pages are given back:
// glibc alone gives back only what is free at the top.
TEST(AllocatorLimitsTest, PagesFreedAmidTheHeapGoBack) {
#ifdef TORVEX_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#endif
    FixAllocatorThresholds();
    constexpr std::size_t kBlock = 64 << 10;
    std::array<void*, 64> blocks{};
    for (void*& block : blocks) {
        block = std::malloc(kBlock);
        std::memset(block, 1, kBlock);
    }
    held_block = std::malloc(kBlock);
    std::memset(held_block, 1, kBlock);
    for (void* block : blocks) {
        std::free(block);
    }
    const std::size_t before = AnonymousKiB();
    GiveBackFreePages();
    EXPECT_LT(AnonymousKiB() + 2048, before) << "of 4 MiB freed, less than 2 went back";
    std::free(held_block);
}

}  // namespace
}  // namespace torvex::platform
