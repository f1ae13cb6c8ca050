#pragma once

#include <cstdint>

namespace torvex {

// SHA-256 (FIPS 180-2). Every error is a std::runtime_error with an empty message.
class Sha256 {
public:
    Sha256() { Reset(); }

    // Starts a new digest; unlike Reset it keeps the data-added flag.
    void Init();
    // Throws when length is below 1.
    void Update(const void* bytes, int64_t length);
    // Throws when nothing was added since Reset; otherwise writes the digest and resets.
    void Final(uint8_t digest[32]);
    void Reset();

private:
    uint32_t state_[8];
    uint32_t count_[2];  // bits added so far, low word first
    uint8_t buffer_[64];
    bool data_added_ = false;
};

}  // namespace torvex
