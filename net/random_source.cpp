#include "net/random_source.h"

#include <ctime>

#include "net/mersenne_twister.h"

namespace torvex {

uint32_t RandomSource::SystemSeconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

int RandomSource::Draw(int low, int high, bool reseed) {
    if (reseed) {
        seed_ = clock_();
    }
    MersenneTwister generator;
    generator.Seed(seed_);
    return generator.NextInRange(low, high);
}

}  // namespace torvex
