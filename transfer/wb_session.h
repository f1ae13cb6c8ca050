#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// TODO(scaffold): one whiteboard session, read and written under the whiteboard table's lock. Its
// own issue replaces this; the core's reset only destroys it.
struct WBSession {
    std::string peer;
    int32_t state = 0;
};

}  // namespace torvex
