#pragma once

#include <cstddef>
#include <cstdint>

namespace torvex {

// How a buffer of several blocks is chained. Blowfish treats any other value as ECB.
enum CipherMode : int32_t {
    CIPHER_MODE_ECB = 0,
    CIPHER_MODE_CBC = 1,
    CIPHER_MODE_CFB = 2,
};

// A keyed block cipher that works on whole buffers.
class BlockCipher {
public:
    virtual ~BlockCipher() = default;

    virtual void GetKeyDigest(uint8_t digest[32]) = 0;
    virtual void Encrypt(const uint8_t* input, uint8_t* output, size_t length) = 0;
    virtual void Decrypt(const uint8_t* input, uint8_t* output, size_t length) = 0;
    // Starts a new message: the running chain goes back to the chain block of the key set-up.
    virtual void RestartChain() = 0;

protected:
    bool initialised_ = false;
};

}  // namespace torvex
