#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace torvex {

// Heap blocks with a guard word on either side of the caller's bytes, in which the plug-ins'
// network library keeps the records it hands out. A block is valid only while this heap lists
// it as live and both guards are intact; anything else (a foreign pointer, a freed or damaged
// block) is refused without being touched, so a plug-in's bad handle cannot make it free or
// resize memory it does not own. Callable from any thread.
class GuardedHeap {
public:
    static constexpr uint32_t kGuard = 0xabbababa;
    static constexpr uint32_t kFreedGuard = 0xdeadbeef;

    GuardedHeap() = default;
    ~GuardedHeap();  // frees the blocks still live

    GuardedHeap(const GuardedHeap&) = delete;
    GuardedHeap& operator=(const GuardedHeap&) = delete;

    // Null for 0 bytes or when the heap has no room.
    void* Alloc(size_t bytes);
    void* Calloc(size_t bytes);  // filled with zeros
    // A new block for null; null, with the block unchanged, for a block that is not valid.
    void* Realloc(void* block, size_t bytes);
    // Null and invalid blocks, a block freed before among them, are ignored.
    void Free(void* block);
    bool IsGuardedBlock(const void* block) const;
    // A guarded copy with its terminating zero; null for null or the empty text.
    char* Strdup(const char* text);

private:
    // Under the lock.
    bool IsValid(const void* block) const;
    void* Place(void* raw, size_t bytes);

    mutable std::mutex lock_;
    // The caller's pointer of each live block and its byte count, kept apart from the block so
    // that a damaged count cannot send a check outside it.
    std::unordered_map<const void*, size_t> live_;
};

}  // namespace torvex
