#include "calls/ui/sense_bar.h"

#include <cstddef>
#include <utility>

namespace torvex {
namespace {

constexpr uint32_t kRepaint = 0x0401;
constexpr int kCellWidth = 24;
// Each cell is a bar with a pixel of room around it, and a darker edge.
constexpr int kBarWidth = 22;
constexpr int kBarHeight = 10;
constexpr uint32_t kFill[] = {0xDCE1EA, 0x35B24A, 0xF2C318, 0xE0402F};
constexpr uint32_t kEdge[] = {0xAEB6C4, 0x23823A, 0xB88F0B, 0xA52A1E};

}  // namespace

std::array<SenseCell, 10> SenseBarCells(int32_t level) {
    std::array<SenseCell, 10> cells{};
    cells.fill(SenseCell::kUnlit);
    for (std::size_t cell = 1; cell <= cells.size() && static_cast<int32_t>(cell) <= level;
         ++cell) {
        if (cell <= 4) {
            cells[cell - 1] = SenseCell::kGreen;
        } else if (cell <= 8) {
            cells[cell - 1] = SenseCell::kYellow;
        } else if (level <= 10) {
            cells[cell - 1] = SenseCell::kRed;
        }
    }
    return cells;
}

SenseBar::SenseBar(platform::Loop& loop, std::unique_ptr<platform::ShapeWindow> window)
    : loop_(loop), shape_(std::move(window)), window_(loop, *this) {
    shape_->SetOutlines(Paint());
}

void SenseBar::SetLevel(int32_t level) {
    level_ = level;
    loop_.PostMessage(window_.Handle(), platform::Message{kRepaint, 0, 0, {}});
}

void SenseBar::OnMessage(platform::Message& message) {
    if (message.id == kRepaint) {
        shape_->SetOutlines(Paint());
    }
}

std::vector<platform::FilledOutline> SenseBar::Paint() const {
    const std::array<SenseCell, 10> cells = SenseBarCells(level_);
    std::vector<platform::FilledOutline> outlines;
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        const auto kind = static_cast<std::size_t>(cells[cell]);
        const int left = static_cast<int>(cell) * kCellWidth + 1;
        outlines.push_back({{{left, 1},
                             {left + kBarWidth - 1, 1},
                             {left + kBarWidth - 1, kBarHeight},
                             {left, kBarHeight}},
                            kFill[kind],
                            kEdge[kind]});
    }
    return outlines;
}

}  // namespace torvex
