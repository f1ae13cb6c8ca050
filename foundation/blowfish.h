#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "foundation/block_cipher.h"

namespace torvex {

// What Blowfish throws; what() is "Incorrect key length" or "Incorrect buffer length".
class BlowfishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One 64-bit block: left holds bytes 0..3, right bytes 4..7, most significant byte first.
struct BlowfishBlock {
    uint32_t left = 0;
    uint32_t right = 0;
};

// Blowfish, enciphering datagrams in place. Each 8-byte block is two big-endian 32-bit halves.
// Every Encrypt and Decrypt starts its chain afresh from the chain block given at construction,
// so one keyed object serves any number of independent datagrams. Works without allocating.
class Blowfish {
public:
    using Block = BlowfishBlock;

    // Keys beyond 56 bytes are cut to 56. Throws BlowfishError for an empty key.
    Blowfish(const void* key, size_t key_length, Block chain = {});

    // mode: CIPHER_MODE_CBC, CIPHER_MODE_CFB, anything else ECB. Throws BlowfishError unless
    // length is a non-zero multiple of 8, before touching the buffer.
    void Encrypt(void* buffer, size_t length, int mode) const;
    void Decrypt(void* buffer, size_t length, int mode) const;
    // Enciphers each buffer in CBC mode as Encrypt does, several side by side: one chain's
    // blocks wait on each other, while blocks of different chains keep the processor busy
    // together. Throws BlowfishError before touching any buffer unless each is a non-zero
    // multiple of 8 long.
    void EncryptChains(std::span<const std::span<uint8_t>> buffers) const;

    void EncipherBlock(uint32_t& left, uint32_t& right) const;
    void DecipherBlock(uint32_t& left, uint32_t& right) const;

private:
    uint32_t Feistel(uint32_t half) const;
    // N independent blocks through the rounds at once.
    template <bool kDecipher, size_t N>
    void RunBlocks(uint32_t (&left)[N], uint32_t (&right)[N]) const;
    template <size_t N>
    void EncipherBlocks(uint32_t (&left)[N], uint32_t (&right)[N]) const;
    template <size_t N>
    void DecipherBlocks(uint32_t (&left)[N], uint32_t (&right)[N]) const;
    // N chains side by side as far as the shortest goes, each then on its own.
    template <size_t N>
    void EncryptSideBySide(std::span<const std::span<uint8_t>, N> buffers) const;
    // CBC from the running block over length bytes; the last cipher block.
    Block EncryptCbc(Block running, uint8_t* bytes, size_t length) const;
    void DecryptCbc(uint8_t* bytes, size_t length) const;

    Block chain_;
    uint32_t p_[18];
    uint32_t s_[4][256];
};

}  // namespace torvex
