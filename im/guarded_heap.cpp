/*
 * Hands out heap blocks laid out as byte count, guard, caller's bytes, guard, and checks that
 * layout again before a block is resized or freed. Alloc and Realloc obtain raw memory and pass it
 * to Place, which writes the words around the bytes and lists the block in live_; Realloc and Free
 * ask IsValid first. The mutex is not recursive, so Calloc and Strdup leave the locking to Alloc,
 * while IsValid and Place expect it held.
 */
#include "im/guarded_heap.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace torvex {
namespace {

// In front of the caller's bytes: the byte count and a guard word; behind them: a guard word.
constexpr size_t kFront = 2 * sizeof(uint32_t);
constexpr size_t kOverhead = kFront + sizeof(uint32_t);
// Keeps the sum with kOverhead within 32 bits, so the count fits its word: 4294967295 - 12 =
// 4294967283.
constexpr size_t kMaxBytes = std::numeric_limits<uint32_t>::max() - kOverhead;

unsigned char* RawOf(const void* block) {
    return static_cast<unsigned char*>(const_cast<void*>(block)) - kFront;
}

// Goes through memcpy because the rear guard may be unaligned: behind 5 bytes it starts at offset
// 8 + 5 = 13.
uint32_t ReadWord(const unsigned char* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof(word));
    return word;
}

void WriteWord(unsigned char* at, uint32_t word) {
    std::memcpy(at, &word, sizeof(word));
}

}  // namespace

GuardedHeap::~GuardedHeap() {
    for (const auto& entry : live_) {
        std::free(RawOf(entry.first));
    }
}

void* GuardedHeap::Alloc(size_t bytes) {
    if (bytes == 0 || bytes > kMaxBytes) {
        return nullptr;
    }
    std::lock_guard lock(lock_);
    return Place(std::malloc(bytes + kOverhead), bytes);
}

void* GuardedHeap::Calloc(size_t bytes) {
    void* block = Alloc(bytes);
    if (block) {
        std::memset(block, 0, bytes);
    }
    return block;
}

void* GuardedHeap::Realloc(void* block, size_t bytes) {
    if (bytes > kMaxBytes) {
        return nullptr;
    }
    std::lock_guard lock(lock_);
    if (!block) {
        return Place(std::malloc(bytes + kOverhead), bytes);
    }
    if (!IsValid(block)) {
        return nullptr;
    }
    void* raw = std::realloc(RawOf(block), bytes + kOverhead);
    if (!raw) {
        return nullptr;  // the old block stays as it was
    }
    // realloc may have moved the block, so the old address leaves the list before Place enters the
    // new one and writes the count and the rear guard for the new size.
    live_.erase(block);
    return Place(raw, bytes);
}

void GuardedHeap::Free(void* block) {
    std::lock_guard lock(lock_);
    if (!block || !IsValid(block)) {
        return;
    }
    unsigned char* raw = RawOf(block);
    // Both guards are overwritten while the entry still exists, since the rear one is found
    // through the listed count.
    WriteWord(raw + sizeof(uint32_t), kFreedGuard);
    WriteWord(raw + kFront + live_.at(block), kFreedGuard);
    live_.erase(block);
    std::free(raw);
}

bool GuardedHeap::IsGuardedBlock(const void* block) const {
    std::lock_guard lock(lock_);
    return block && IsValid(block);
}

char* GuardedHeap::Strdup(const char* text) {
    if (!text || *text == '\0') {
        return nullptr;
    }
    size_t bytes = std::strlen(text) + 1;
    void* copy = Alloc(bytes);
    if (copy) {
        std::memcpy(copy, text, bytes);
    }
    return static_cast<char*>(copy);
}

bool GuardedHeap::IsValid(const void* block) const {
    auto found = live_.find(block);
    if (found == live_.end()) {
        return false;
    }
    const unsigned char* raw = RawOf(block);
    return ReadWord(raw) == found->second && ReadWord(raw + sizeof(uint32_t)) == kGuard &&
           ReadWord(raw + kFront + found->second) == kGuard;
}

void* GuardedHeap::Place(void* raw, size_t bytes) {
    if (!raw) {
        return nullptr;
    }
    auto* front = static_cast<unsigned char*>(raw);
    WriteWord(front, static_cast<uint32_t>(bytes));
    WriteWord(front + sizeof(uint32_t), kGuard);
    WriteWord(front + kFront + bytes, kGuard);
    void* block = front + kFront;
    live_[block] = bytes;
    return block;
}

}  // namespace torvex
