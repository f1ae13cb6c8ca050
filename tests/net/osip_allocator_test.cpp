// The allocator oSIP's blocks come from: a resized block keeps its bytes, and blocks handed out
// again after a release (on the same thread or on another that has ended) never overlap a block
// still in use.
#include "net/osip_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace torvex {
namespace {

void Fill(void* block, size_t size, uint8_t seed) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
}

bool Holds(const void* block, size_t size, uint8_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<uint8_t>(seed + i * 7)) {
            return false;
        }
    }
    return true;
}

TEST(OsipAllocatorTest, ResizedBlockKeepsItsBytesAndTakesItsNewLength) {
    struct Case {
        size_t from;
        size_t to;
    };
    // Within one size, across sizes, from kept sizes to large ones, between large ones, shrinking.
    const Case cases[] = {{0, 1},     {1, 16},      {17, 31},     {16, 17},   {40, 250},
                          {255, 257}, {2000, 2049}, {2048, 5000}, {300, 100}, {5000, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        void* block = OsipAllocate(c.from);
        ASSERT_NE(block, nullptr);
        Fill(block, c.from, 3);
        void* resized = OsipResize(block, c.to);
        ASSERT_NE(resized, nullptr);
        EXPECT_TRUE(Holds(resized, std::min(c.from, c.to), 3));
        Fill(resized, c.to, 5);
        EXPECT_TRUE(Holds(resized, c.to, 5));
        OsipRelease(resized);
    }
    void* fresh = OsipResize(nullptr, 24);
    ASSERT_NE(fresh, nullptr);
    Fill(fresh, 24, 9);
    OsipRelease(fresh);
    OsipRelease(nullptr);
}

// Blocks of many sizes in use together, half of them released (some on a thread that then ends)
// and asked for again: each block in use still holds what was written into it.
TEST(OsipAllocatorTest, BlocksHandedOutAgainNeverShareRoom) {
    struct Live {
        void* block;
        size_t size;
        uint8_t seed;
    };
    std::vector<Live> live;
    const auto take = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const size_t size = (i * 37) % 2600;
            void* block = OsipAllocate(size);
            ASSERT_NE(block, nullptr);
            const auto seed = static_cast<uint8_t>(live.size());
            Fill(block, size, seed);
            live.push_back({block, size, seed});
        }
    };
    take(3000);
    std::vector<void*> elsewhere;
    for (size_t i = 0; i < live.size(); i += 2) {
        if (i % 4 == 0) {
            elsewhere.push_back(live[i].block);
        } else {
            OsipRelease(live[i].block);
        }
        live[i].block = nullptr;
    }
    std::thread([&] {
        for (void* block : elsewhere) {
            OsipRelease(block);
        }
        void* again = OsipAllocate(100);
        OsipRelease(again);
    }).join();
    std::erase_if(live, [](const Live& l) { return l.block == nullptr; });
    take(3000);
    for (const Live& l : live) {
        EXPECT_TRUE(Holds(l.block, l.size, l.seed)) << l.size;
        OsipRelease(l.block);
    }
}

}  // namespace
}  // namespace torvex
