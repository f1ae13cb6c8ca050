#include "net/osip_allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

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
// What a thread keeps at most, headers aside, and what the threads share.
constexpr size_t kKeptRoom = 256 * 1024;
constexpr size_t kSharedRoom = 1024 * 1024;
constexpr size_t kSharedRunsPerClass = 4;
#ifdef TORVEX_OSIP_KEEPS_NO_BLOCK
// Each block is as long as asked, so that the sanitizer sees a write past its end.
constexpr bool kKeepsBlocks = false;
#else
constexpr bool kKeepsBlocks = true;
#endif

struct KeptBlock {
    KeptBlock* next;
};

// Blocks of one size in a chain, and how many.
struct Run {
    KeptBlock* first;
    size_t count;
};

// Plain data, so that a thread reaches its lists without a check that they were made.
struct KeptBlocks {
    Run runs[kSizeClasses];
    size_t room;
    bool watched;  // the thread's ReturnKeptBlocks exists
    bool closed;   // the thread is ending: nothing more is kept
};
thread_local KeptBlocks kept_blocks;

// Whole runs that threads with full lists gave up, for threads whose lists of that size are
// empty: a thread that makes blocks another thread frees (a request built on the sending thread
// and released on the agent's) gets them back without malloc.
struct SharedRuns {
    std::mutex lock;
    Run runs[kSizeClasses][kSharedRunsPerClass];
    size_t count[kSizeClasses];
    size_t room;
};
SharedRuns shared_runs;

void FreeRun(Run run) {
    while (KeptBlock* block = run.first) {
        run.first = block->next;
        std::free(reinterpret_cast<char*>(block) - kBlockHeader);
    }
}

// Gives a thread's kept blocks back when the thread ends; what the thread frees later goes back
// at once.
struct ReturnKeptBlocks {
    ~ReturnKeptBlocks() {
        KeptBlocks& kept = kept_blocks;
        kept.closed = true;
        for (Run& run : kept.runs) {
            FreeRun(std::exchange(run, {}));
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

size_t RoomOfClass(size_t size_class) {
    return (size_class + 1) * kSizeStep;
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

// Moves the thread's run of that size to the shared runs; false when they are full. Kept out of
// line, as TakeRun and Watch are, so that the common case saves no registers for them.
[[gnu::noinline]] bool ShareRun(KeptBlocks& kept, size_t size_class) {
    Run& run = kept.runs[size_class];
    const size_t room = run.count * RoomOfClass(size_class);
    std::lock_guard hold(shared_runs.lock);
    size_t& count = shared_runs.count[size_class];
    if (count == kSharedRunsPerClass || shared_runs.room + room > kSharedRoom) {
        return false;
    }
    shared_runs.runs[size_class][count++] = std::exchange(run, {});
    shared_runs.room += room;
    kept.room -= room;
    return true;
}

// Takes a shared run of that size as the thread's; false when there is none.
[[gnu::noinline]] bool TakeRun(KeptBlocks& kept, size_t size_class) {
    std::lock_guard hold(shared_runs.lock);
    size_t& count = shared_runs.count[size_class];
    if (count == 0) {
        return false;
    }
    const Run run = shared_runs.runs[size_class][--count];
    const size_t room = run.count * RoomOfClass(size_class);
    shared_runs.room -= room;
    kept.runs[size_class] = run;
    kept.room += room;
    return true;
}

// Makes sure the thread's kept blocks are given back when it ends.
[[gnu::noinline]] void Watch(KeptBlocks& kept) {
    kept.watched = true;
    static_cast<void>(&return_kept_blocks);
}

void Keep(KeptBlocks& kept, size_t size_class, void* block) {
    if (!kept.watched) {
        Watch(kept);
    }
    Run& run = kept.runs[size_class];
    auto* kept_block = static_cast<KeptBlock*>(block);
    kept_block->next = run.first;
    run.first = kept_block;
    ++run.count;
    kept.room += RoomOfClass(size_class);
}

}  // namespace

void* OsipAllocate(size_t size) {
    const size_t room = RoomFor(size);
    if (kKeepsBlocks && room <= kLargestKept) {
        KeptBlocks& kept = kept_blocks;
        const size_t size_class = ClassOf(room);
        Run& run = kept.runs[size_class];
        if (run.first != nullptr || (!kept.closed && TakeRun(kept, size_class))) {
            KeptBlock* block = run.first;
            run.first = block->next;
            --run.count;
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
    if (kKeepsBlocks && room <= kLargestKept) {
        KeptBlocks& kept = kept_blocks;
        const size_t size_class = ClassOf(room);
        if (!kept.closed && (kept.room + room <= kKeptRoom ||
                             (kept.runs[size_class].count > 0 && ShareRun(kept, size_class)))) {
            Keep(kept, size_class, block);
            return;
        }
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
