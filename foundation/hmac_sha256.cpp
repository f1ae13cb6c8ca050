#include "foundation/hmac_sha256.h"

#include <algorithm>
#include <cstddef>

#include "foundation/sha256.h"

namespace torvex {
namespace {

constexpr std::size_t kBlock = 64;

// SHA-256 of the 64-byte block followed by the text.
std::array<uint8_t, 32> HashAfter(const std::array<uint8_t, kBlock>& block, std::string_view text) {
    Sha256 sha;
    sha.Update(block.data(), kBlock);
    if (!text.empty()) {
        sha.Update(text.data(), static_cast<int64_t>(text.size()));
    }
    std::array<uint8_t, 32> digest{};
    sha.Final(digest.data());
    return digest;
}

}  // namespace

std::array<uint8_t, 32> HmacSha256(std::string_view key, std::string_view message) {
    std::array<uint8_t, kBlock> padded{};
    if (key.size() > kBlock) {
        Sha256 sha;
        sha.Update(key.data(), static_cast<int64_t>(key.size()));
        sha.Final(padded.data());
    } else {
        std::copy(key.begin(), key.end(), padded.begin());
    }
    std::array<uint8_t, kBlock> inner{};
    std::array<uint8_t, kBlock> outer{};
    for (std::size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<uint8_t>(padded[i] ^ 0x36);
        outer[i] = static_cast<uint8_t>(padded[i] ^ 0x5c);
    }
    const std::array<uint8_t, 32> inner_digest = HashAfter(inner, message);
    return HashAfter(outer, {reinterpret_cast<const char*>(inner_digest.data()), 32});
}

}  // namespace torvex
