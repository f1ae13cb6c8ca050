#include "platform/allocator_limits.h"

#include <malloc.h>

namespace torvex::platform {
namespace {

// Blocks from 1 MiB get pages of their own; an arena keeps at most 128 KiB free at its top.
constexpr int kOwnPagesFrom = 1 << 20;
constexpr int kKeptAtTop = 128 << 10;

}  // namespace

void FixAllocatorThresholds() {
    mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
    mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
}

void GiveBackFreePages() {
    malloc_trim(0);
}

}  // namespace torvex::platform
