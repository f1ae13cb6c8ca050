/*
 * Splits integers into bytes and rebuilds them by shifting, so neither the host's byte order nor
 * the buffer's alignment matters.
 */
#pragma once

#include <cstdint>

namespace torvex {

// RFB integers travel most significant byte first.

inline void PutU16(uint8_t* out, uint32_t value) {
    // Bits above the low 16 are dropped: 0x12345 is stored as 23 45.
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

inline void PutU32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

inline uint16_t GetU16(const uint8_t* in) {
    return static_cast<uint16_t>((in[0] << 8) | in[1]);
}

inline uint32_t GetU32(const uint8_t* in) {
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

inline int32_t GetS32(const uint8_t* in) {
    // The bit pattern is kept: FF FF FF 21 reads as -223.
    return static_cast<int32_t>(GetU32(in));
}

}  // namespace torvex
