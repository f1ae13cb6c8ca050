#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "transfer/wb_diagram.h"

namespace torvex {

// The shapes last cut or copied on any whiteboard of the program, to paste on any board. Each
// paste lies a little further down and right than the one before, so that copies do not hide
// each other. User-interface thread only.
class WBClipboard {
public:
    static constexpr int32_t kStep = 10;

    void Put(std::vector<WBShape> shapes);
    bool Empty() const { return shapes_.empty(); }
    // Copies of the shapes for one paste, without ids.
    std::vector<WBShape> Take();

private:
    std::vector<WBShape> shapes_;
    int32_t pastes_ = 0;
};

}  // namespace torvex
