#pragma once

#include <cstddef>
#include <cstdint>

namespace torvex {

// The program's own LZW format, in which the station list is packed. All integers little-endian:
//   u32 length of the unpacked bytes, u8 code width w (9 to 25), then codes of w bits each, the
//   lowest bit first, packed from the lowest bit of each byte on; the last byte is padded with
//   zero bits.
// Codes below 256 are bytes; code 256 + k is dictionary entry k. The first code is always a byte.
// After each code the previous string followed by the first byte of the next one becomes the
// next entry; a full dictionary (2^w - 256 entries) is emptied before the next entry is added.
// There are no clear or end codes: the declared length ends the stream.
inline constexpr std::size_t kLzwHeaderSize = 5;
inline constexpr unsigned kLzwMinWidth = 9;
inline constexpr unsigned kLzwMaxWidth = 25;
// The most a packed text may declare. The station list unpacks to about 200 KB; anything near
// this bound is a damaged header, not a text.
inline constexpr uint32_t kLzwMaxLength = 64u << 20;

// Unpacks packed[0, size) into a new buffer of the declared length plus one byte, which is NUL;
// the caller frees it with std::free. Reads never go past size (missing bits count as zero) and
// writes never past the declared length. False, with out null and out_length 0, for a header that
// is cut short, a width outside 9 to 25, a length above kLzwMaxLength, or no memory.
bool LzwDecode(const uint8_t* packed, std::size_t size, uint8_t** out, uint32_t* out_length);

}  // namespace torvex
