#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace torvex::tools {

// Packs text into the program's LZW format (services/lzw_decode.h) with codes of `width` bits,
// 9 to 25: plain LZW that emits the code of the longest known prefix and then adds that prefix
// plus the next byte, emptying a full dictionary first. Throws std::invalid_argument for another
// width or a text longer than the format's length field.
std::vector<uint8_t> LzwEncode(std::string_view text, unsigned width);

}  // namespace torvex::tools
