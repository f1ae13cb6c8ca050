#pragma once

#include <cstdint>

namespace torvex::platform {

// ITU-T G.711 companding of 16-bit linear samples.
uint8_t LinearToUlaw(int16_t sample);
int16_t UlawToLinear(uint8_t code);
uint8_t LinearToAlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);

}  // namespace torvex::platform
