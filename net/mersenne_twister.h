#pragma once

#include <array>
#include <cstdint>

namespace torvex {

// The published MT19937 generator.
class MersenneTwister {
public:
    MersenneTwister() { Seed(5489); }

    // MT19937's standard initialisation.
    void Seed(uint32_t seed);

    uint32_t Next();

    // The next output divided by 2^32: a value in [0, 1).
    double NextReal();

    // low + the integer part of NextReal() * (high - low + 1), capped at high.
    int NextInRange(int low, int high);

private:
    static constexpr int kWords = 624;

    void Regenerate();

    std::array<uint32_t, kWords> state_{};
    int index_ = kWords;
};

}  // namespace torvex
