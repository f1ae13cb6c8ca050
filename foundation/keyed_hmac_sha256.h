#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace torvex {

// HMAC-SHA-256 under one key, through libcrypto's SHA-256: the key's inner and outer blocks are
// hashed once, and each code starts again from copies of those two states, so that codes cost
// neither an allocation nor a lock. Any thread.
class KeyedHmacSha256 {
public:
    // Throws std::runtime_error when libcrypto fails.
    explicit KeyedHmacSha256(std::span<const uint8_t> key);
    ~KeyedHmacSha256();
    KeyedHmacSha256(const KeyedHmacSha256&) = delete;
    KeyedHmacSha256& operator=(const KeyedHmacSha256&) = delete;

    // The 32-byte code of the message; throws std::runtime_error when libcrypto fails.
    std::array<uint8_t, 32> Of(std::span<const uint8_t> message) const;

private:
    struct States;

    std::unique_ptr<const States> states_;
};

}  // namespace torvex
