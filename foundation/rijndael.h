#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/block_cipher.h"

namespace torvex {

// Fill rule of Rijndael::PadBuffer.
enum PaddingRule : int32_t {
    PAD_ZEROS = 0,
    PAD_BLANKS = 1,
    PAD_COUNT = 2,  // each added byte holds the number of bytes added
};

// The Rijndael cipher with blocks and keys of 16, 24 or 32 bytes each; the 16-byte block is AES.
// The running chain of CBC and CFB lives in the object between calls, until RestartChain.
// Every error is a std::runtime_error with an empty message; every operation but SetKey and
// GetKeyDigest throws it before the first SetKey.
class Rijndael : public BlockCipher {
public:
    static constexpr int kMaxBlockSize = 32;

    Rijndael() = default;

    // key_length bytes are taken from key cyclically, so a short key repeats. chain_block holds
    // block_size bytes.
    void SetKey(const uint8_t* key, size_t key_data_length, const uint8_t* chain_block,
                int key_length, int block_size, int mode, int padding);

    // SHA-256 of "RIJNDAEL", the key and the sizes, mode and padding in decimal.
    void GetKeyDigest(uint8_t digest[32]) override;
    // length must be a non-zero multiple of the block size.
    void Encrypt(const uint8_t* input, uint8_t* output, size_t length) override;
    void Decrypt(const uint8_t* input, uint8_t* output, size_t length) override;
    void RestartChain() override;

    void EncipherBlock(const uint8_t* input, uint8_t* output) const;
    void DecipherBlock(const uint8_t* input, uint8_t* output) const;
    int BlockSize() const;
    void XorBlock(uint8_t* block, const uint8_t* other) const;
    // Fills from length up to the next multiple of the block size by the padding rule; answers
    // the padded length. The buffer must have room for it.
    size_t PadBuffer(uint8_t* buffer, size_t length) const;

private:
    static constexpr int kMaxRounds = 14;

    void CheckInitialised() const;
    void CheckLength(size_t length) const;
    void AddRoundKey(uint8_t* state, int round) const;

    int block_size_ = 0;
    int key_length_ = 0;
    int mode_ = CIPHER_MODE_ECB;
    int padding_ = PAD_ZEROS;
    int rounds_ = 0;
    uint8_t key_[32] = {};
    // The key schedule, one 4-byte word per column of each round key.
    uint8_t round_keys_[(kMaxRounds + 1) * kMaxBlockSize] = {};
    uint8_t chain0_[kMaxBlockSize] = {};
    uint8_t chain_[kMaxBlockSize] = {};
};

}  // namespace torvex
