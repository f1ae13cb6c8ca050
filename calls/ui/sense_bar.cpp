#include "calls/ui/sense_bar.h"

#include <cstddef>

namespace torvex {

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

}  // namespace torvex
