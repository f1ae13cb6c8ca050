#pragma once

#include <cstddef>

namespace torvex::test {

// While one is alive, every allocation through operator new ends just before a page that cannot
// be read (its start rounded down to 16 bytes, the alignment new promises): a read past the end of
// any block made in that time stops the program at once, also from a library built without
// sanitizers. Only the program that links guard_page_allocation.cpp has it, because that file
// replaces the global allocation functions.
class GuardPageAllocation {
public:
    GuardPageAllocation();
    ~GuardPageAllocation();
    GuardPageAllocation(const GuardPageAllocation&) = delete;
    GuardPageAllocation& operator=(const GuardPageAllocation&) = delete;
};

}  // namespace torvex::test
