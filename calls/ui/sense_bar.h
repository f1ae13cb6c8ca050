#pragma once

#include <array>
#include <cstdint>

namespace torvex {

// The pictures of the level meter's cells.
enum class SenseCell : uint8_t { kUnlit, kGreen, kYellow, kRed };

// What the level meter's ten cells show for a level: cells 1 to 4 light green, 5 to 8 yellow,
// 9 and 10 red, as many as the level counts; a level above ten shows no red cell, and a negative
// one none lit.
std::array<SenseCell, 10> SenseBarCells(int32_t level);

}  // namespace torvex
