#include "net/osip_allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/sip_osip.h"

#if defined(__SANITIZE_ADDRESS__)
#define TORVEX_OSIP_KEEPS_NO_BLOCK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVEX_OSIP_KEEPS_NO_BLOCK 1
#endif
#endif

namespace torvex {
namespace {

// Each block is preceded by its room, in a header as long as malloc's alignment so that the
// block keeps that alignment.
constexpr size_t kBlockHeader = 16;
// Small blocks are rounded up to whole steps and kept by step; oSIP's are mostly short texts
// and the structures around them.
constexpr size_t kSizeStep = 16;
constexpr size_t kSizeClasses = 128;
constexpr size_t kLargestKept = kSizeStep * kSizeClasses;
// What a thread keeps at most, headers aside.
constexpr size_t kKeptRoom = 256 * 1024;
#ifdef TORVEX_OSIP_KEEPS_NO_BLOCK
// Each block is as long as asked, so that the sanitizer sees a write past its end.
constexpr bool kKeepsBlocks = false;
#else
constexpr bool kKeepsBlocks = true;
#endif

struct KeptBlock {
    KeptBlock* next;
};

// Plain data, so that a thread reaches its lists without a check that they were made.
struct KeptBlocks {
    KeptBlock* first[kSizeClasses];
    size_t room;
    bool watched;  // the thread's ReturnKeptBlocks exists
    bool closed;   // the thread is ending: nothing more is kept
};
thread_local KeptBlocks kept_blocks;

// Gives a thread's kept blocks back when the thread ends; what the thread frees later goes back
// at once.
struct ReturnKeptBlocks {
    ~ReturnKeptBlocks() {
        KeptBlocks& kept = kept_blocks;
        kept.closed = true;
        for (KeptBlock*& first : kept.first) {
            while (KeptBlock* block = first) {
                first = block->next;
                std::free(reinterpret_cast<char*>(block) - kBlockHeader);
            }
        }
        kept.room = 0;
    }
};
thread_local ReturnKeptBlocks return_kept_blocks;

size_t& RoomOf(void* block) {
    return *reinterpret_cast<size_t*>(static_cast<char*>(block) - kBlockHeader);
}

size_t ClassOf(size_t room) {
    return room / kSizeStep - 1;
}

// A small request's room is rounded up to a whole step (at least one), a large one's is exact.
size_t RoomFor(size_t size) {
    if (!kKeepsBlocks || size > kLargestKept) {
        return size;
    }
    return size == 0 ? kSizeStep : (size + kSizeStep - 1) / kSizeStep * kSizeStep;
}

void* FromSystem(size_t room) {
    void* raw = std::malloc(kBlockHeader + room);
    if (raw == nullptr) {
        return nullptr;
    }
    void* block = static_cast<char*>(raw) + kBlockHeader;
    RoomOf(block) = room;
    return block;
}

}  // namespace

void* OsipAllocate(size_t size) {
    const size_t room = RoomFor(size);
    if (kKeepsBlocks && room <= kLargestKept) {
        KeptBlocks& kept = kept_blocks;
        const size_t size_class = ClassOf(room);
        if (KeptBlock* block = kept.first[size_class]) {
            kept.first[size_class] = block->next;
            kept.room -= room;
            return block;
        }
    }
    return FromSystem(room);
}

void OsipRelease(void* block) {
    if (block == nullptr) {
        return;
    }
    const size_t room = RoomOf(block);
    KeptBlocks& kept = kept_blocks;
    if (kKeepsBlocks && room <= kLargestKept && !kept.closed && kept.room + room <= kKeptRoom) {
        if (!kept.watched) {
            kept.watched = true;
            static_cast<void>(&return_kept_blocks);
        }
        const size_t size_class = ClassOf(room);
        auto* kept_block = static_cast<KeptBlock*>(block);
        kept_block->next = kept.first[size_class];
        kept.first[size_class] = kept_block;
        kept.room += room;
        return;
    }
    std::free(static_cast<char*>(block) - kBlockHeader);
}

void* OsipResize(void* block, size_t size) {
    if (block == nullptr) {
        return OsipAllocate(size);
    }
    const size_t room = RoomOf(block);
    if (kKeepsBlocks && size <= room) {
        return block;
    }
    if (!kKeepsBlocks || room > kLargestKept) {
        void* raw = std::realloc(static_cast<char*>(block) - kBlockHeader, kBlockHeader + size);
        if (raw == nullptr) {
            return nullptr;
        }
        void* moved = static_cast<char*>(raw) + kBlockHeader;
        RoomOf(moved) = size;
        return moved;
    }
    void* moved = OsipAllocate(size);
    if (moved != nullptr) {
        std::memcpy(moved, block, room);
        OsipRelease(block);
    }
    return moved;
}

void InstallOsipAllocator() {
    osip_set_allocators(OsipAllocate, OsipResize, OsipRelease);
}

}  // namespace torvex
