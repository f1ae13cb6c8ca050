#include "net/mersenne_twister.h"

namespace torvex {
namespace {

constexpr int kShift = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpperBit = 0x80000000u;
constexpr uint32_t kLowerBits = 0x7FFFFFFFu;

}  // namespace

void MersenneTwister::Seed(uint32_t seed) {
    state_[0] = seed;
    for (int i = 1; i < kWords; ++i) {
        const uint32_t previous = state_[i - 1];
        state_[i] = 1812433253u * (previous ^ (previous >> 30)) + static_cast<uint32_t>(i);
    }
    index_ = kWords;
}

void MersenneTwister::Regenerate() {
    for (int i = 0; i < kWords; ++i) {
        const uint32_t mixed = (state_[i] & kUpperBit) | (state_[(i + 1) % kWords] & kLowerBits);
        uint32_t next = state_[(i + kShift) % kWords] ^ (mixed >> 1);
        if (mixed & 1u) {
            next ^= kMatrix;
        }
        state_[i] = next;
    }
    index_ = 0;
}

uint32_t MersenneTwister::Next() {
    if (index_ >= kWords) {
        Regenerate();
    }
    uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

double MersenneTwister::NextReal() {
    return Next() / 4294967296.0;
}

int MersenneTwister::NextInRange(int low, int high) {
    const double span = static_cast<double>(high) - low + 1;
    const long long value = low + static_cast<long long>(NextReal() * span);
    return value > high ? high : static_cast<int>(value);
}

}  // namespace torvex
