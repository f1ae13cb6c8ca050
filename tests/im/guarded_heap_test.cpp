#include "im/guarded_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace torvex {
namespace {

uint32_t WordAt(const void* block, std::ptrdiff_t offset) {
    uint32_t word;
    std::memcpy(&word, static_cast<const unsigned char*>(block) + offset, sizeof(word));
    return word;
}

void SetWordAt(void* block, std::ptrdiff_t offset, uint32_t word) {
    std::memcpy(static_cast<unsigned char*>(block) + offset, &word, sizeof(word));
}

TEST(GuardedHeapTest, BlocksCarryTheirCountAndGuards) {
    GuardedHeap heap;
    EXPECT_EQ(heap.Alloc(0), nullptr);
    EXPECT_EQ(heap.Calloc(0), nullptr);

    void* block = heap.Calloc(10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(WordAt(block, -8), 10u);
    EXPECT_EQ(WordAt(block, -4), GuardedHeap::kGuard);
    EXPECT_EQ(WordAt(block, 10), GuardedHeap::kGuard);
    EXPECT_EQ(std::memcmp(block, "\0\0\0\0\0\0\0\0\0\0", 10), 0);
    EXPECT_TRUE(heap.IsGuardedBlock(block));
    heap.Free(block);
    EXPECT_FALSE(heap.IsGuardedBlock(block));
    // Freed once: a second free of the same block does nothing (a real second free would be
    // reported by the sanitizer this test runs under).
    heap.Free(block);
    heap.Free(nullptr);
}

TEST(GuardedHeapTest, ForeignAndDamagedBlocksAreNeverFreedOrResized) {
    GuardedHeap heap;
    // A block that looks right but was never handed out.
    alignas(8) unsigned char fake[20] = {};
    SetWordAt(fake, 0, 8);
    SetWordAt(fake, 4, GuardedHeap::kGuard);
    SetWordAt(fake, 16, GuardedHeap::kGuard);
    EXPECT_FALSE(heap.IsGuardedBlock(fake + 8));
    heap.Free(fake + 8);
    EXPECT_EQ(heap.Realloc(fake + 8, 16), nullptr);

    // A block written past its end.
    auto* block = static_cast<char*>(heap.Alloc(4));
    std::memcpy(block, "abc", 4);
    SetWordAt(block, 4, 0x41414141);
    EXPECT_FALSE(heap.IsGuardedBlock(block));
    EXPECT_EQ(heap.Realloc(block, 64), nullptr);
    heap.Free(block);
    EXPECT_STREQ(block, "abc");  // still there: the heap frees it when it goes
}

TEST(GuardedHeapTest, ReallocKeepsTheBytesAndRewritesTheGuards) {
    GuardedHeap heap;
    auto* block = static_cast<char*>(heap.Realloc(nullptr, 4));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abc", 4);
    auto* grown = static_cast<char*>(heap.Realloc(block, 4000));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "abc");
    EXPECT_EQ(WordAt(grown, -8), 4000u);
    EXPECT_EQ(WordAt(grown, 4000), GuardedHeap::kGuard);
    EXPECT_TRUE(heap.IsGuardedBlock(grown));
    if (grown != block) {
        EXPECT_FALSE(heap.IsGuardedBlock(block));
    }
    heap.Free(grown);
}

TEST(GuardedHeapTest, StrdupCopiesTheTerminatingZero) {
    GuardedHeap heap;
    EXPECT_EQ(heap.Strdup(nullptr), nullptr);
    EXPECT_EQ(heap.Strdup(""), nullptr);
    char* copy = heap.Strdup("Netlib");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Netlib");
    EXPECT_EQ(WordAt(copy, -8), 7u);
    EXPECT_TRUE(heap.IsGuardedBlock(copy));
}

}  // namespace
}  // namespace torvex
