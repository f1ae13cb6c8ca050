#pragma once

namespace torvex::platform {

// Fixes the C library's thresholds for large blocks at start-up. Left to itself, glibc raises the
// size from which a block gets pages of its own to the largest such block freed so far (a shared
// screen's frame is 5 MiB), and the free space it leaves at the top of a thread's arena to twice
// that; then every thread arena a share or a call used keeps up to 10 MiB of freed frames for
// good, which malloc_trim does not return either. With fixed thresholds a frame's pages go back
// when it is freed, and an arena gives back what it has free at its top beyond a little: each of
// the two dozen arenas that the calls', shares' and transfers' threads take in turn would
// otherwise keep up to its last burst's worth. Before the program's threads start.
void FixAllocatorThresholds();

// Gives the system back the pages that lie wholly free amid the arenas, below blocks still held:
// glibc gives back only what is free at an arena's top, and the scattered space that closed
// windows and ended calls and shares leave stays the program's otherwise.
void GiveBackFreePages();

}  // namespace torvex::platform
