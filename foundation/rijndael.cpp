/*
 * Enciphers and deciphers data with the Rijndael block cipher in ECB, CBC or CFB mode, with key
 * and block sizes of 16, 24 or 32 bytes chosen separately. SetKey has to come first: it expands
 * the key into round keys and stores the starting chain block. Encrypt and Decrypt then walk whole
 * blocks and carry chain_ from one call to the next, until RestartChain puts the starting block
 * back. PadBuffer fills up a partial last block beforehand. The substitution and multiplication
 * tables are computed at compile time.
 */
#include "foundation/rijndael.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "foundation/sha256.h"

namespace torvex {
namespace {

[[noreturn]] void Fail() {
    throw std::runtime_error("");
}

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Xtime(uint8_t a) {
    // The cast drops the bit shifted out, and 0x1b stands in for it: 0x80 becomes 0x1b.
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication with XOR as the addition: for each set bit of b, the matching
// doubling of a goes into the product. 3 times 3 gives 3 ^ 6 = 5.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1) {
            product ^= a;
        }
        a = Xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t Rotl8(uint8_t x, int n) {
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

using ByteTable = std::array<uint8_t, 256>;

// The S-box: the multiplicative inverse followed by the affine map. Inverses come from the
// powers of the generator 3, so that the table stays cheap for every compiler to evaluate.
constexpr ByteTable MakeSbox() {
    ByteTable power{};
    ByteTable logarithm{};
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = p;
        logarithm[p] = static_cast<uint8_t>(i);
        // p ^ Xtime(p) is p times 3, so p runs 1, 3, 5, 15 and so on through all 255 non-zero
        // bytes.
        p = static_cast<uint8_t>(p ^ Xtime(p));
    }
    ByteTable box{};
    for (int x = 0; x < 256; ++x) {
        // The inverse of 3^n is 3^(255 - n). The modulo matters for x = 1, whose logarithm is 0:
        // index 255 was never filled, index 0 gives 1. Zero has no inverse and stands for itself,
        // so its entry is 0x63.
        const uint8_t inverse = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
        box[x] = inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^ Rotl8(inverse, 3) ^
                 Rotl8(inverse, 4) ^ 0x63;
    }
    return box;
}

constexpr ByteTable MakeInverse(const ByteTable& box) {
    ByteTable inverse{};
    for (int x = 0; x < 256; ++x) {
        inverse[box[x]] = static_cast<uint8_t>(x);
    }
    return inverse;
}

constexpr ByteTable kSbox = MakeSbox();
constexpr ByteTable kInverseSbox = MakeInverse(kSbox);
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xed);

bool IsSize(int bytes) {
    return bytes == 16 || bytes == 24 || bytes == 32;
}

// How far each row moves left in ShiftRows; 32-byte blocks use wider offsets.
void RowShifts(int columns, int shift[4]) {
    shift[0] = 0;
    shift[1] = 1;
    shift[2] = columns == 8 ? 3 : 2;
    shift[3] = columns == 8 ? 4 : 3;
}

// The state is a column-major copy of the block: byte 4 * column + row.
void ShiftRows(uint8_t* state, int columns, bool inverse) {
    int shift[4];
    RowShifts(columns, shift);
    uint8_t row[8];
    for (int r = 1; r < 4; ++r) {
        for (int c = 0; c < columns; ++c) {
            row[c] = state[4 * c + r];
        }
        // The row was copied first because these writes overwrite bytes still to be read. With
        // four columns, column 0 of row 1 takes column 1 going forward and column 3 in the
        // inverse; adding columns keeps that index from going negative.
        for (int c = 0; c < columns; ++c) {
            const int from =
                inverse ? (c + columns - shift[r]) % columns : (c + shift[r]) % columns;
            state[4 * c + r] = row[from];
        }
    }
}

void Substitute(uint8_t* state, int bytes, const ByteTable& box) {
    for (int i = 0; i < bytes; ++i) {
        state[i] = box[state[i]];
    }
}

constexpr ByteTable MakeMultiples(uint8_t factor) {
    ByteTable table{};
    for (int x = 0; x < 256; ++x) {
        table[x] = Multiply(factor, static_cast<uint8_t>(x));
    }
    return table;
}

constexpr ByteTable kTimes1 = MakeMultiples(1);
constexpr ByteTable kTimes2 = MakeMultiples(2);
constexpr ByteTable kTimes3 = MakeMultiples(3);
constexpr ByteTable kTimes9 = MakeMultiples(9);
constexpr ByteTable kTimes11 = MakeMultiples(11);
constexpr ByteTable kTimes13 = MakeMultiples(13);
constexpr ByteTable kTimes14 = MakeMultiples(14);

// Each column times the circulant matrix (2 3 1 1), or (14 11 13 9) to undo it.
void MixColumns(uint8_t* state, int columns, bool inverse) {
    const ByteTable* const forward[4] = {&kTimes2, &kTimes3, &kTimes1, &kTimes1};
    const ByteTable* const backward[4] = {&kTimes14, &kTimes11, &kTimes13, &kTimes9};
    const ByteTable* const* m = inverse ? backward : forward;
    for (int c = 0; c < columns; ++c) {
        uint8_t* column = state + 4 * c;
        // Each new byte needs all four old ones, so the column is replaced only once mixed is
        // complete.
        uint8_t mixed[4];
        for (int r = 0; r < 4; ++r) {
            mixed[r] = (*m[0])[column[r]] ^ (*m[1])[column[(r + 1) % 4]] ^
                       (*m[2])[column[(r + 2) % 4]] ^ (*m[3])[column[(r + 3) % 4]];
        }
        std::memcpy(column, mixed, 4);
    }
}

}  // namespace

void Rijndael::SetKey(const uint8_t* key, size_t key_data_length, const uint8_t* chain_block,
                      int key_length, int block_size, int mode, int padding) {
    // All arguments are checked before any member changes, so a refused call leaves an earlier key
    // in use.
    if (key == nullptr || key_data_length < 1 || !IsSize(key_length) || !IsSize(block_size) ||
        mode < CIPHER_MODE_ECB || mode > CIPHER_MODE_CFB || padding < PAD_ZEROS ||
        padding > PAD_COUNT) {
        Fail();
    }
    mode_ = mode;
    padding_ = padding;
    key_length_ = key_length;
    block_size_ = block_size;
    // A shorter key is repeated and a longer one cut: with 5 bytes given and a length of 16, byte
    // 5 is the first key byte again.
    for (int i = 0; i < key_length; ++i) {
        key_[i] = key[i % key_data_length];
    }
    // chain_block must supply block_size bytes in every mode, ECB included.
    std::memcpy(chain0_, chain_block, block_size);
    std::memcpy(chain_, chain_block, block_size);

    const int key_words = key_length / 4;
    const int columns = block_size / 4;
    // The larger of the two sizes sets the rounds: 16-byte key and block give 4 + 6 = 10, a
    // 32-byte one of either gives 14.
    rounds_ = std::max(key_words, columns) + 6;

    // One block of round key per round and one for the start: 4 * 11 = 44 words for 16-byte key
    // and block.
    const int words = columns * (rounds_ + 1);
    std::memcpy(round_keys_, key_, key_length);
    uint8_t round_constant = 1;
    // Each further word is the one key_words earlier XORed with its predecessor, which is first
    // rotated, substituted and mixed with the round constant at every multiple of key_words. Only
    // 32-byte keys get the extra substitution halfway.
    for (int i = key_words; i < words; ++i) {
        uint8_t word[4];
        std::memcpy(word, round_keys_ + 4 * (i - 1), 4);
        if (i % key_words == 0) {
            const uint8_t first = word[0];
            word[0] = kSbox[word[1]] ^ round_constant;
            word[1] = kSbox[word[2]];
            word[2] = kSbox[word[3]];
            word[3] = kSbox[first];
            round_constant = Xtime(round_constant);
        } else if (key_words > 6 && i % key_words == 4) {
            for (uint8_t& byte : word) {
                byte = kSbox[byte];
            }
        }
        for (int b = 0; b < 4; ++b) {
            round_keys_[4 * i + b] = round_keys_[4 * (i - key_words) + b] ^ word[b];
        }
    }
    initialised_ = true;
}

void Rijndael::GetKeyDigest(uint8_t digest[32]) {
    char text[48] = "RIJNDAEL";
    std::memcpy(text + 8, key_, key_length_);
    std::snprintf(text + 8 + key_length_, sizeof text - 8 - key_length_, "%d%d%d%d", block_size_,
                  key_length_, mode_, padding_);
    Sha256 sha;
    sha.Update(text, static_cast<int64_t>(std::strlen(text)));
    sha.Final(digest);
}

void Rijndael::CheckInitialised() const {
    if (!initialised_) {
        Fail();
    }
}

void Rijndael::CheckLength(size_t length) const {
    // The check comes before the modulo, which needs the block size set by SetKey.
    CheckInitialised();
    if (length < 1 || length % block_size_ != 0) {
        Fail();
    }
}

void Rijndael::AddRoundKey(uint8_t* state, int round) const {
    const uint8_t* round_key = round_keys_ + round * block_size_;
    for (int i = 0; i < block_size_; ++i) {
        state[i] ^= round_key[i];
    }
}

void Rijndael::EncipherBlock(const uint8_t* input, uint8_t* output) const {
    CheckInitialised();
    const int columns = block_size_ / 4;
    uint8_t state[kMaxBlockSize];
    std::memcpy(state, input, block_size_);
    AddRoundKey(state, 0);
    for (int round = 1; round <= rounds_; ++round) {
        Substitute(state, block_size_, kSbox);
        ShiftRows(state, columns, false);
        // The last round has no MixColumns; DecipherBlock relies on this.
        if (round != rounds_) {
            MixColumns(state, columns, false);
        }
        AddRoundKey(state, round);
    }
    std::memcpy(output, state, block_size_);
}

void Rijndael::DecipherBlock(const uint8_t* input, uint8_t* output) const {
    CheckInitialised();
    const int columns = block_size_ / 4;
    uint8_t state[kMaxBlockSize];
    std::memcpy(state, input, block_size_);
    AddRoundKey(state, rounds_);
    // Undoes the rounds from last to first with the same round keys. No column mixing follows
    // round 0, since enciphering starts with a bare key addition.
    for (int round = rounds_ - 1; round >= 0; --round) {
        ShiftRows(state, columns, true);
        Substitute(state, block_size_, kInverseSbox);
        AddRoundKey(state, round);
        if (round != 0) {
            MixColumns(state, columns, true);
        }
    }
    std::memcpy(output, state, block_size_);
}

void Rijndael::Encrypt(const uint8_t* input, uint8_t* output, size_t length) {
    CheckLength(length);
    for (size_t offset = 0; offset < length; offset += block_size_) {
        const uint8_t* in = input + offset;
        uint8_t* out = output + offset;
        switch (mode_) {
            case CIPHER_MODE_CBC:
                // CBC mixes the plain block into the previous cipher block and enciphers the
                // result. The input is read before out is written, so output may be the same
                // buffer as input.
                XorBlock(chain_, in);
                EncipherBlock(chain_, out);
                std::memcpy(chain_, out, block_size_);
                break;
            case CIPHER_MODE_CFB: {
                uint8_t pad[kMaxBlockSize];
                EncipherBlock(chain_, pad);
                XorBlock(pad, in);
                std::memcpy(out, pad, block_size_);
                std::memcpy(chain_, pad, block_size_);
                break;
            }
            default:
                EncipherBlock(in, out);
                break;
        }
    }
}

void Rijndael::Decrypt(const uint8_t* input, uint8_t* output, size_t length) {
    CheckLength(length);
    for (size_t offset = 0; offset < length; offset += block_size_) {
        uint8_t cipher[kMaxBlockSize];
        // The copy keeps the cipher block for the chain when output is the same buffer as input.
        std::memcpy(cipher, input + offset, block_size_);
        uint8_t* out = output + offset;
        switch (mode_) {
            case CIPHER_MODE_CBC:
                DecipherBlock(cipher, out);
                XorBlock(out, chain_);
                break;
            case CIPHER_MODE_CFB:
                // CFB enciphers the chain block in both directions; XOR with the cipher block then
                // gives the plain text back.
                EncipherBlock(chain_, out);
                XorBlock(out, cipher);
                break;
            default:
                DecipherBlock(cipher, out);
                break;
        }
        if (mode_ != CIPHER_MODE_ECB) {
            std::memcpy(chain_, cipher, block_size_);
        }
    }
}

void Rijndael::RestartChain() {
    CheckInitialised();
    // Encrypt and Decrypt share chain_, so in CBC and CFB a new message or a change of direction
    // has to start here.
    std::memcpy(chain_, chain0_, block_size_);
}

int Rijndael::BlockSize() const {
    CheckInitialised();
    return block_size_;
}

void Rijndael::XorBlock(uint8_t* block, const uint8_t* other) const {
    CheckInitialised();
    for (int i = 0; i < block_size_; ++i) {
        block[i] ^= other[i];
    }
}

// The buffer needs room for up to block size - 1 further bytes. With 16-byte blocks, 20 bytes
// leave a rest of 4, so 12 are added and 32 returned; PAD_COUNT fills them with the value 12.
// Whole blocks, and length 0, get no padding.
size_t Rijndael::PadBuffer(uint8_t* buffer, size_t length) const {
    CheckInitialised();
    const size_t rest = length % block_size_;
    if (rest == 0) {
        return length;
    }
    const size_t added = block_size_ - rest;
    const uint8_t fill = padding_ == PAD_BLANKS  ? 0x20
                         : padding_ == PAD_COUNT ? static_cast<uint8_t>(added)
                                                 : 0;
    std::memset(buffer + length, fill, added);
    return length + added;
}

}  // namespace torvex
