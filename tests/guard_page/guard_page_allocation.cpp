/*
 * Replaces the global operator new and delete so that, while guarding is set, a block comes from
 * its own mapping and ends at or just before an inaccessible page. The forms of new lead to
 * Allocate, which falls back to malloc when no guarded block can be made. The forms of delete lead
 * to Release, which looks the pointer up in a table under a mutex and hands what is not there to
 * free, so a guarded block may be released after guarding has ended.
 */
#include "tests/guard_page/guard_page_allocation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace torvex::test {
namespace {

// A block handed out with a guard page behind it, and the mapping that holds both.
struct GuardedBlock {
    void* block = nullptr;
    void* mapping = nullptr;
    std::size_t length = 0;
};

std::atomic<bool> guarding{false};
std::atomic<std::size_t> guarded_count{0};
std::mutex blocks_mutex;
// The table has a fixed size because a growing container would call operator new while
// blocks_mutex is held and come back here.
std::array<GuardedBlock, 4096> blocks;

void* AllocateGuarded(std::size_t size) {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Whole pages for the block plus one for the guard: with 4096-byte pages, size 100 gives 4096
    // + 4096 = 8192.
    const std::size_t length = (size + page - 1) / page * page + page;
    void* mapping =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    auto* guard = static_cast<char*>(mapping) + length - page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        munmap(mapping, length);
        return nullptr;
    }
    // Size 100 starts at guard - 112, so 12 readable bytes remain between its end and the guard.
    const auto start = reinterpret_cast<uintptr_t>(guard - size) & ~uintptr_t{15};
    void* block = reinterpret_cast<void*>(start);
    std::lock_guard lock(blocks_mutex);
    for (GuardedBlock& slot : blocks) {
        if (slot.block == nullptr) {
            slot = {block, mapping, length};
            ++guarded_count;
            return block;
        }
    }
    munmap(mapping, length);
    return nullptr;
}

// Whether the block was one of the guarded ones; those are unmapped.
bool ReleaseGuarded(void* block) {
    // Spares ordinary deletes the lock and the scan of the table.
    if (guarded_count == 0) {
        return false;
    }
    std::lock_guard lock(blocks_mutex);
    for (GuardedBlock& slot : blocks) {
        if (slot.block == block) {
            munmap(slot.mapping, slot.length);
            slot = {};
            --guarded_count;
            return true;
        }
    }
    return false;
}

void* Allocate(std::size_t size) {
    void* block = guarding ? AllocateGuarded(size) : nullptr;
    if (block == nullptr) {
        // malloc(0) may return null, which operator new would turn into bad_alloc.
        block = std::malloc(size == 0 ? 1 : size);
    }
    return block;
}

void Release(void* block) {
    if (block != nullptr && !ReleaseGuarded(block)) {
        std::free(block);
    }
}

}  // namespace

GuardPageAllocation::GuardPageAllocation() {
    guarding = true;
}

GuardPageAllocation::~GuardPageAllocation() {
    guarding = false;
}

}  // namespace torvex::test

void* operator new(std::size_t size) {
    void* block = torvex::test::Allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return torvex::test::Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return torvex::test::Allocate(size);
}

void operator delete(void* block) noexcept {
    torvex::test::Release(block);
}

void operator delete[](void* block) noexcept {
    torvex::test::Release(block);
}

void operator delete(void* block, std::size_t) noexcept {
    torvex::test::Release(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    torvex::test::Release(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    torvex::test::Release(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    torvex::test::Release(block);
}
