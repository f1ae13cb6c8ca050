/*
 * Keeps the shapes of the last Put and gives out shifted copies.
 */
#include "transfer/wb_clipboard.h"

namespace torvex {

void WBClipboard::Put(std::vector<WBShape> shapes) {
    shapes_ = std::move(shapes);
    pastes_ = 0;
}

std::vector<WBShape> WBClipboard::Take() {
    ++pastes_;
    // The first paste shifts by 10, the third by 30.
    const int32_t offset = kStep * pastes_;
    std::vector<WBShape> copies = shapes_;
    for (WBShape& shape : copies) {
        // Id 0 lets the board that takes the copy give it its own.
        shape.wb_id = 0;
        WBBounds& b = shape.bounds;
        b = {b.left + offset, b.top + offset, b.right + offset, b.bottom + offset};
        for (WBCanvasPoint& point : shape.points) {
            point = {point.x + offset, point.y + offset};
        }
    }
    return copies;
}

}  // namespace torvex
