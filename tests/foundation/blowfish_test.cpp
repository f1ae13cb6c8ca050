/*
 * Checks the Blowfish class against published test vectors and against itself, in ECB, CBC and
 * CFB. Keys and blocks are written as hex, turned into bytes, enciphered in place and turned back
 * into upper-case hex for comparison. Since Encrypt and Decrypt overwrite their buffer, most tests
 * keep a copy of the input or use the deciphered result as the input of the next step. The later
 * tests cover the rules around the cipher: chains that start afresh, many chains at once, long
 * keys, and refused lengths.
 */
#include "foundation/blowfish.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "tests/support/hex_bytes.h"

namespace torvex {
namespace {

using test::FromHex;

// Asks for upper-case digits, because the expected texts below are upper case and are compared as
// strings.
std::string ToHex(const std::vector<uint8_t>& bytes) {
    return test::ToHex(bytes, true);
}

TEST(BlowfishTest, EcbMatchesTheStandardVectors) {
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    };
    // Each vector is a single 8-byte block. It is enciphered in place and then deciphered in the
    // same buffer, so one key set-up is checked in both directions.
    for (const auto& c : cases) {
        const std::vector<uint8_t> key = FromHex(c.key);
        Blowfish cipher(key.data(), key.size());
        std::vector<uint8_t> block = FromHex(c.plain);
        cipher.Encrypt(block.data(), block.size(), CIPHER_MODE_ECB);
        EXPECT_EQ(ToHex(block), c.cipher) << "key " << c.key;
        cipher.Decrypt(block.data(), block.size(), 7);  // any unknown mode is ECB
        EXPECT_EQ(ToHex(block), c.plain) << "key " << c.key;
    }
}

// "7654321 Now is the time for " and its NUL, zero-filled to four blocks.
const char kChainedPlain[] = "37363534333231204E6F77206973207468652074696D6520666F722000000000";

TEST(BlowfishTest, ChainedModesMatchTheStandardVectors) {
    const std::vector<uint8_t> key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    // The chain's starting value is given as two 32-bit halves, high half first: together they
    // stand for the bytes FE DC BA 98 76 54 32 10.
    const Blowfish cipher(key.data(), key.size(), {0xFEDCBA98, 0x76543210});

    std::vector<uint8_t> data = FromHex(kChainedPlain);
    cipher.Encrypt(data.data(), data.size(), CIPHER_MODE_CBC);
    EXPECT_EQ(ToHex(data), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    cipher.Decrypt(data.data(), data.size(), CIPHER_MODE_CBC);
    EXPECT_EQ(ToHex(data), kChainedPlain);

    // The CBC round trip has just put the plain text back into data, so CFB starts from the same
    // 32 bytes. The order matters: each step takes what the one before left in the buffer.
    cipher.Encrypt(data.data(), data.size(), CIPHER_MODE_CFB);
    // The published 64-bit CFB vector covers the 29 bytes of the text.
    EXPECT_EQ(ToHex(data).substr(0, 58),
              "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3");
    cipher.Decrypt(data.data(), data.size(), CIPHER_MODE_CFB);
    EXPECT_EQ(ToHex(data), kChainedPlain);
}

// The cipher object is const and keeps no chain state between calls, so two equal buffers give
// equal results. The 24 bytes are three identical blocks; under ECB the first two cipher blocks
// would be equal too, and the last check rules that out.
TEST(BlowfishTest, EveryCallStartsTheChainAfresh) {
    const std::string key = "0123456789ABCDEF";
    const Blowfish cipher(key.data(), key.size());
    std::vector<uint8_t> first(24, 0x5A);
    std::vector<uint8_t> second = first;
    cipher.Encrypt(first.data(), first.size(), CIPHER_MODE_CBC);
    cipher.Encrypt(second.data(), second.size(), CIPHER_MODE_CBC);
    EXPECT_EQ(first, second);
    EXPECT_NE(ToHex(first).substr(0, 16), ToHex(first).substr(16, 16)) << "blocks are chained";
}

// Chains enciphered side by side come out as each enciphered alone, whatever their number and
// lengths; CBC deciphering, which takes several blocks at once, undoes them at every length.
TEST(BlowfishTest, ChainsSideBySideMatchEachAlone) {
    const std::string key = "side by side";
    const Blowfish cipher(key.data(), key.size(), {0x01234567, 0x89ABCDEF});
    // The sets mix a single chain, equal lengths and unequal ones, so that short chains run out
    // while long ones go on. Every length is a multiple of the 8-byte block; 1440 bytes are 180
    // blocks.
    const std::vector<std::vector<size_t>> sets = {
        {8}, {8, 8}, {40, 8}, {8, 40, 16}, {32, 32, 32, 32}, {1440, 1440, 1440, 1440, 1440},
        {24, 1440, 8, 72, 1440, 16, 8},
    };
    for (const std::vector<size_t>& lengths : sets) {
        std::vector<std::vector<uint8_t>> plains;
        std::vector<std::vector<uint8_t>> together;
        std::vector<std::vector<uint8_t>> alone;
        for (size_t i = 0; i < lengths.size(); ++i) {
            std::vector<uint8_t> plain(lengths[i]);
            for (size_t j = 0; j < plain.size(); ++j) {
                // Each chain starts at a different value and its bytes repeat only after 256, so
                // swapped chains or blocks would show. Byte 2 of chain 1 is 2 * 31 + 1 * 7 = 69.
                plain[j] = static_cast<uint8_t>(j * 31 + i * 7);
            }
            plains.push_back(plain);
            together.push_back(plain);
            alone.push_back(plain);
            cipher.Encrypt(alone.back().data(), plain.size(), CIPHER_MODE_CBC);
        }
        // The spans point into the vectors of together, so EncryptChains enciphers those in place.
        // They are built only after the last push_back, and nothing may resize the vectors while
        // the spans are in use.
        std::vector<std::span<uint8_t>> parts(together.begin(), together.end());
        cipher.EncryptChains(parts);
        for (size_t i = 0; i < lengths.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << lengths.size() << " chains, #" << i);
            EXPECT_EQ(ToHex(together[i]), ToHex(alone[i]));
            cipher.Decrypt(together[i].data(), together[i].size(), CIPHER_MODE_CBC);
            EXPECT_EQ(together[i], plains[i]);
        }
    }

    std::vector<uint8_t> good(16, 1);
    std::vector<uint8_t> bad(12, 2);
    // The valid chain comes first on purpose: code that checked each chain just before enciphering
    // it would already have changed good when it reached the 12 bytes of bad.
    const std::vector<std::span<uint8_t>> parts = {good, bad};
    EXPECT_THROW(cipher.EncryptChains(parts), BlowfishError);
    EXPECT_EQ(good, std::vector<uint8_t>(16, 1)) << "no chain is touched before all are checked";
}

// Keys of 60 and 56 bytes must give the same cipher text, so bytes 57 to 60 have no effect. The
// 55-byte key must differ, which shows that the 56th byte still counts and the cut is not made too
// early.
TEST(BlowfishTest, KeysBeyond56BytesAreCut) {
    std::string key;
    for (int i = 0; i < 60; ++i) {
        key += static_cast<char>('A' + i % 26);
    }
    std::vector<uint8_t> long_key(8, 1);
    std::vector<uint8_t> cut_key = long_key;
    Blowfish(key.data(), 60).Encrypt(long_key.data(), 8, CIPHER_MODE_ECB);
    Blowfish(key.data(), 56).Encrypt(cut_key.data(), 8, CIPHER_MODE_ECB);
    EXPECT_EQ(long_key, cut_key);
    std::vector<uint8_t> shorter_key(8, 1);
    Blowfish(key.data(), 55).Encrypt(shorter_key.data(), 8, CIPHER_MODE_ECB);
    EXPECT_NE(shorter_key, cut_key);
}

TEST(BlowfishTest, RefusesEmptyKeysAndPartialBlocksWithTheirTexts) {
    try {
        Blowfish cipher("", 0);
        ADD_FAILURE() << "an empty key must be refused";
    } catch (const BlowfishError& error) {
        EXPECT_STREQ(error.what(), "Incorrect key length");
    }

    const Blowfish cipher("key", 3);
    std::vector<uint8_t> data(16, 7);
    const std::vector<uint8_t> before = data;
    // Zero is refused as well as lengths that are not whole blocks: 12 is a block and a half, 15
    // is one byte short of two blocks. Both directions must apply the same rule.
    for (size_t length : {0, 12, 15}) {
        for (bool encrypt : {true, false}) {
            try {
                if (encrypt) {
                    cipher.Encrypt(data.data(), length, CIPHER_MODE_CBC);
                } else {
                    cipher.Decrypt(data.data(), length, CIPHER_MODE_CBC);
                }
                ADD_FAILURE() << "length " << length << " must be refused";
            } catch (const BlowfishError& error) {
                EXPECT_STREQ(error.what(), "Incorrect buffer length");
            }
        }
    }
    EXPECT_EQ(data, before) << "a refused call leaves the buffer alone";
}

}  // namespace
}  // namespace torvex
