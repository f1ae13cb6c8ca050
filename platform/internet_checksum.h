#pragma once

#include <cstdint>
#include <span>

namespace torvex::platform {

// Adds bytes to a running one's-complement sum of 16-bit big-endian words (RFC 1071). Only the
// last piece of a checksummed message may have an odd length; its final byte counts as if a zero
// byte followed it.
uint32_t AddToChecksum(uint32_t sum, std::span<const uint8_t> bytes);

// Folds a running sum to 16 bits and complements it: the value stored in a header's checksum field.
uint16_t FinishChecksum(uint32_t sum);

}  // namespace torvex::platform
