#pragma once

#include <cstddef>

namespace torvex {

// oSIP makes and frees a few hundred small blocks for each message it reads or writes. Its blocks
// come from these functions, which keep the blocks up to 2 KB that a thread frees in lists of
// that thread, by size, for its next ones: at most 256 KB a thread, given back to the system
// when the thread ends. A thread with full lists passes whole lists to the other threads (at most
// 1 MB, kept for the program's life). A block may be freed on any thread. In the sanitizer builds
// no block is kept and none is rounded up, so that a write past a block's end or after its
// release is still reported.
void* OsipAllocate(size_t size);
void* OsipResize(void* block, size_t size);
void OsipRelease(void* block);

// Makes oSIP take its blocks from the functions above. Runs while the program loads, before any
// oSIP block exists: a block must go back to the functions it came from.
void InstallOsipAllocator();

}  // namespace torvex
