#pragma once

#include <cstdint>
#include <vector>

#include "transfer/wb_diagram.h"

namespace torvex {

// The ways a selection of shapes is lined up. The first shape of the selection is the one the
// others line up with; the form is the page the shapes lie on.
enum class WBArrange {
    kAlignLeft,
    kAlignCenter,
    kAlignRight,
    kAlignTop,
    kAlignMiddle,
    kAlignBottom,
    kCenterHorizontal,  // the selection as a whole, in the middle of the form across
    kCenterVertical,
    kSpaceAcross,  // equal gaps from the leftmost to the rightmost, these two staying
    kSpaceDown,
    kNudgeLeft,  // one unit
    kNudgeRight,
    kNudgeUp,
    kNudgeDown,
};

struct WBOffset {
    int32_t dx = 0;
    int32_t dy = 0;
    bool operator==(const WBOffset&) const = default;
};

// How far each shape of the selection moves, in the selection's order. Spacing needs three
// shapes; fewer move nowhere.
std::vector<WBOffset> WBArrangeOffsets(WBArrange how, const std::vector<WBBounds>& selection,
                                       const WBBounds& form);

// The selection made as wide, as high, or both, as its first shape.
enum class WBSameSize { kWidth, kHeight, kBoth };

struct WBFactors {
    double fx = 1;
    double fy = 1;
    bool operator==(const WBFactors&) const = default;
};

// The factors each shape is scaled by about its top-left, in the selection's order; a shape
// with no width (or height) keeps it.
std::vector<WBFactors> WBSameSizeFactors(WBSameSize how, const std::vector<WBBounds>& selection);

}  // namespace torvex
