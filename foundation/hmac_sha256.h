#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace torvex {

// HMAC-SHA-256 (RFC 2104 over FIPS 180-2): the 32-byte code of the message under the key. A key
// longer than SHA-256's 64-byte block is hashed first, as the RFC says.
std::array<uint8_t, 32> HmacSha256(std::string_view key, std::string_view message);

}  // namespace torvex
