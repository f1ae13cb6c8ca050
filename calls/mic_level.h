#pragma once

#include <cstdint>
#include <span>

namespace torvex {

// How many of the level meter's ten cells one buffer of the set-up's microphone test lights.
// Every second sample of the first 1024 goes into a 512-point spectrum; the loudest bin from 1 to
// 255, its magnitude divided by 512, counts a cell for each whole hundred, and a loud voice of a
// thousand or more fills the meter. A shorter buffer is taken as ending in silence.
int32_t MicLevelCells(std::span<const int16_t> buffer);

}  // namespace torvex
