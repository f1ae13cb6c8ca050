/*
 * Computes a digest by folding the input into an eight-word state, 64 bytes at a time. Update
 * collects bytes in buffer_ and calls Transform whenever it is full, so less than a block waits
 * between calls, and count_ tells how much. Final sends its padding through Update as well, writes
 * the state out and resets the object for the next digest.
 */
#include "foundation/sha256.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace torvex {
namespace {

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the calls here
// use 2 to 25.
uint32_t Rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

void Transform(uint32_t state[8], const uint8_t block[64]) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
        // Words are read high byte first whatever the machine's byte order: 61 62 63 80 becomes
        // 0x61626380.
        w[t] = uint32_t{block[4 * t]} << 24 | uint32_t{block[4 * t + 1]} << 16 |
               uint32_t{block[4 * t + 2]} << 8 | uint32_t{block[4 * t + 3]};
    }
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t sum1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + sum1 + choose + kRoundConstants[t] + w[t];
        const uint32_t sum0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = sum0 + majority;
        // The shift runs from h down to a, so each variable takes its neighbour's old value before
        // that one is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state instead of replacing it chains each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

}  // namespace

void Sha256::Init() {
    std::memcpy(state_, kInitialHash, sizeof state_);
    // Zeroing the count also discards a partly filled buffer, whose fill level is derived from it.
    count_[0] = count_[1] = 0;
}

void Sha256::Reset() {
    Init();
    data_added_ = false;
}

void Sha256::Update(const void* bytes, int64_t length) {
    if (length < 1) {
        throw std::runtime_error("");
    }
    // Nothing clears the flag but Reset, so setting it on every call is the same as setting it
    // on the first one.
    data_added_ = true;

    const auto* input = static_cast<const uint8_t*>(bytes);
    auto remaining = static_cast<uint64_t>(length);
    // Bits to bytes, then modulo the block: after 70 bytes the count is 560 and 6 bytes are
    // waiting. The low word suffices because 2^32 is a multiple of the 512 bits in a block.
    size_t used = (count_[0] >> 3) & 63;
    const uint64_t bits = (uint64_t{count_[1]} << 32 | count_[0]) + remaining * 8;
    count_[0] = static_cast<uint32_t>(bits);
    count_[1] = static_cast<uint32_t>(bits >> 32);

    while (remaining > 0) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(remaining, 64 - used));
        std::memcpy(buffer_ + used, input, take);
        used += take;
        input += take;
        remaining -= take;
        if (used == 64) {
            Transform(state_, buffer_);
            used = 0;
        }
    }
}

void Sha256::Final(uint8_t digest[32]) {
    if (!data_added_) {
        throw std::runtime_error("");
    }
    // The length is saved before padding, because the Update calls below add to count_ too.
    uint8_t length_bytes[8];
    for (int i = 0; i < 4; ++i) {
        length_bytes[i] = static_cast<uint8_t>(count_[1] >> (24 - 8 * i));
        length_bytes[4 + i] = static_cast<uint8_t>(count_[0] >> (24 - 8 * i));
    }
    const size_t used = (count_[0] >> 3) & 63;
    static constexpr uint8_t kPadding[64] = {0x80};
    // Pads to 56 bytes modulo 64, leaving room for the length. With 3 bytes waiting 53 are added;
    // with 60, another 60, which run into a further block. The amount lies between 1 and 64, so it
    // satisfies Update and fits kPadding.
    Update(kPadding, used < 56 ? 56 - used : 120 - used);
    // These eight bytes complete the block, so Transform has run on everything before the state is
    // read.
    Update(length_bytes, 8);

    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
        }
    }
    Reset();
}

}  // namespace torvex
