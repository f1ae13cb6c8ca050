/*
 * Checks the Rijndael cipher against known answers, for the block size that AES shares and for the
 * wider ones, and then its chaining, key digest, padding and refusals. Each test sets a cipher up
 * with SetKey, which has to come before any other use except PadBuffer's plain arithmetic on sizes
 * it was given there. In the chained modes a cipher carries state from one call to the next, so
 * the tests call RestartChain between enciphering and deciphering. Bad arguments and use out of
 * order are expected to throw.
 */
#include "foundation/rijndael.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/sha256.h"
#include "tests/support/hex_bytes.h"

namespace torvex {
namespace {

using test::FromHex;
using test::ToHex;

// Gives the bytes 0, 1, 2 and so on; the cast would start again at 0 after 255.
std::vector<uint8_t> Counting(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

// Sets the cipher up with exactly as many key bytes as the key length asks for, so no repeating
// takes place. The default chain has 32 bytes, enough for the widest block used here.
void Key(Rijndael& cipher, const std::vector<uint8_t>& key, int block_size, int mode,
         const std::vector<uint8_t>& chain = std::vector<uint8_t>(32)) {
    cipher.SetKey(key.data(), key.size(), chain.data(), static_cast<int>(key.size()), block_size,
                  mode, PAD_ZEROS);
}

TEST(RijndaelTest, SixteenByteBlocksAreAes) {
    // Three of the keys are built at run time with ToHex, which is why the key is a std::string
    // while the other fields are literals.
    const struct {
        std::string key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {ToHex(Counting(16)), "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {ToHex(Counting(24)), "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {ToHex(Counting(32)), "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases) {
        Rijndael cipher;
        Key(cipher, FromHex(c.key), 16, CIPHER_MODE_ECB);
        const std::vector<uint8_t> plain = FromHex(c.plain);
        std::vector<uint8_t> out(16);
        cipher.Encrypt(plain.data(), out.data(), 16);
        EXPECT_EQ(ToHex(out), c.cipher) << "key " << c.key;
        // Deciphering follows without RestartChain because in ECB each block stands alone and no
        // chain is carried over.
        std::vector<uint8_t> back(16);
        cipher.Decrypt(out.data(), back.data(), 16);
        EXPECT_EQ(back, plain);
    }
}

// Wider blocks are no AES variant; these answers come from an independent Rijndael implementation,
// enciphering the counting bytes 00 01 02 ... under the counting key.
TEST(RijndaelTest, WiderBlocksMatchKnownAnswers) {
    const struct {
        int block_size;
        int key_length;
        const char* cipher;
    } cases[] = {
        {32, 32, "623d2bd4ca3796dc3d02ecf2f37fb637fd3da58509cebb67ab9265b04db51e7d"},
        {32, 16, "21c89c4a7ae37f185597362e5d20485f6144afed71bd4a798688662e6cde7dc4"},
        {24, 24, "7a5a73c8fbdbb2aa6866cc951b3e059a631cfefc09c424cf"},
        {24, 32, "b5e5bb698a33a80e4daed256760f1a5f08cc6f181e67b5bc"},
    };
    for (const auto& c : cases) {
        Rijndael cipher;
        Key(cipher, Counting(c.key_length), c.block_size, CIPHER_MODE_ECB);
        // One block exactly: Encrypt takes only lengths that are whole multiples of the block
        // size.
        const std::vector<uint8_t> plain = Counting(c.block_size);
        std::vector<uint8_t> out(c.block_size);
        cipher.Encrypt(plain.data(), out.data(), out.size());
        EXPECT_EQ(ToHex(out), c.cipher) << c.block_size << "/" << c.key_length;
        std::vector<uint8_t> back(c.block_size);
        cipher.Decrypt(out.data(), back.data(), back.size());
        EXPECT_EQ(back, plain);
    }
}

TEST(RijndaelTest, ChainedModesRunOnAcrossCallsUntilRestart) {
    const std::vector<uint8_t> key = Counting(32);
    // 64 hex digits make 32 bytes of 0x77, one full block of chain.
    const std::vector<uint8_t> chain = FromHex(std::string(64, '7'));
    const std::vector<uint8_t> plain = Counting(64);
    for (int mode : {CIPHER_MODE_CBC, CIPHER_MODE_CFB}) {
        Rijndael cipher;
        Key(cipher, key, 32, mode, chain);
        std::vector<uint8_t> whole(64);
        cipher.Encrypt(plain.data(), whole.data(), 64);

        // The first call has moved the chain on. Without going back to the start, the halves would
        // continue from the last block of the whole run and could not match it.
        cipher.RestartChain();
        std::vector<uint8_t> halves(64);
        cipher.Encrypt(plain.data(), halves.data(), 32);
        cipher.Encrypt(plain.data() + 32, halves.data() + 32, 32);
        EXPECT_EQ(whole, halves) << "mode " << mode;

        cipher.RestartChain();
        std::vector<uint8_t> back(64);
        // Deciphering in two calls shows that the chain also runs on in this direction: the second
        // half needs the last cipher block of the first.
        cipher.Decrypt(whole.data(), back.data(), 32);
        cipher.Decrypt(whole.data() + 32, back.data() + 32, 32);
        EXPECT_EQ(back, plain) << "mode " << mode;

        // Blocks differ although chain and key stay: the chain is used.
        EXPECT_NE(ToHex(whole).substr(0, 64), ToHex(whole).substr(64, 64));
    }
}

TEST(RijndaelTest, EveryBlockAndKeySizeRoundTrips) {
    // 96 is the smallest length that all three block sizes divide: 6 blocks of 16, 4 of 24 or 3 of
    // 32.
    const std::vector<uint8_t> plain = Counting(96);
    for (int block : {16, 24, 32}) {
        for (int key_length : {16, 24, 32}) {
            Rijndael cipher;
            Key(cipher, Counting(key_length), block, CIPHER_MODE_CBC);
            std::vector<uint8_t> out(96);
            std::vector<uint8_t> back(96);
            cipher.Encrypt(plain.data(), out.data(), 96);
            // Deciphering must begin with the same chain that enciphering began with, otherwise
            // the first block would come out wrong.
            cipher.RestartChain();
            cipher.Decrypt(out.data(), back.data(), 96);
            EXPECT_EQ(back, plain) << block << "/" << key_length;
        }
    }
}

TEST(RijndaelTest, AShortKeyIsRepeated) {
    const std::vector<uint8_t> part = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<uint8_t> full;
    while (full.size() < 32) {
        // The ten bytes go in three times, which makes 30, and then 1 and 2 fill the last two
        // places.
        full.push_back(part[full.size() % part.size()]);
    }
    const std::vector<uint8_t> chain(32);
    Rijndael short_key;
    // The length of the key data (10) and the key length (32) are separate arguments; the
    // difference is what makes the cipher repeat the data.
    short_key.SetKey(part.data(), part.size(), chain.data(), 32, 32, CIPHER_MODE_ECB, PAD_ZEROS);
    Rijndael full_key;
    Key(full_key, full, 32, CIPHER_MODE_ECB);
    // The digest covers the key as the cipher holds it, so equal digests show that the short key
    // was filled up to the same 32 bytes. The buffers have the 32 bytes of a SHA-256 result.
    uint8_t digest_short[32];
    uint8_t digest_full[32];
    short_key.GetKeyDigest(digest_short);
    full_key.GetKeyDigest(digest_full);
    EXPECT_EQ(std::vector<uint8_t>(digest_short, digest_short + 32),
              std::vector<uint8_t>(digest_full, digest_full + 32));
}

TEST(RijndaelTest, KeyDigestIsOfTheNameKeySizesModeAndPadding) {
    const std::string key = "0123456789ABCDEF";
    const std::vector<uint8_t> chain(24);
    Rijndael cipher;
    cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), 16, chain.data(), 16, 24,
                  CIPHER_MODE_CFB, PAD_COUNT);
    uint8_t digest[32];
    cipher.GetKeyDigest(digest);

    // The digits behind the key are block size 24, key length 16, mode 2 and padding 2, written as
    // decimal text with nothing between them. Changing the values of the mode or padding constants
    // would therefore change the digest.
    const std::string text = "RIJNDAEL" + key + "241622";
    Sha256 sha;
    sha.Update(text.data(), static_cast<int64_t>(text.size()));
    uint8_t expected[32];
    sha.Final(expected);
    EXPECT_EQ(std::vector<uint8_t>(digest, digest + 32),
              std::vector<uint8_t>(expected, expected + 32));
}

TEST(RijndaelTest, PadBufferFillsToWholeBlocks) {
    // 21 bytes grow to 32, so 11 bytes are added, and PAD_COUNT writes that number into each of
    // them.
    const struct {
        int padding;
        uint8_t fill;
    } cases[] = {{PAD_ZEROS, 0}, {PAD_BLANKS, ' '}, {PAD_COUNT, 11}};
    for (const auto& c : cases) {
        Rijndael cipher;
        const std::vector<uint8_t> key(16, 1);
        const std::vector<uint8_t> chain(16);
        cipher.SetKey(key.data(), 16, chain.data(), 16, 16, CIPHER_MODE_ECB, c.padding);
        // PadBuffer writes behind the data, so the buffer must already have room for the rounded
        // length.
        std::vector<uint8_t> buffer(32, 0xEE);
        EXPECT_EQ(cipher.PadBuffer(buffer.data(), 21), 32u);
        EXPECT_EQ(buffer[20], 0xEE);
        EXPECT_EQ(buffer[21], c.fill);
        EXPECT_EQ(buffer[31], c.fill);
        // A length that is already whole gets no extra block, whatever the padding, and its bytes
        // stay as they are.
        std::vector<uint8_t> whole(16, 0xEE);
        EXPECT_EQ(cipher.PadBuffer(whole.data(), 16), 16u);
        EXPECT_EQ(whole, std::vector<uint8_t>(16, 0xEE));
    }
}

TEST(RijndaelTest, RefusesBadSetUpAndUseBeforeSetUp) {
    const std::vector<uint8_t> key(32, 1);
    const std::vector<uint8_t> chain(32);
    std::vector<uint8_t> buffer(64);
    // Passes only for a std::runtime_error with an empty message. An exception of an unrelated
    // type leaves the lambda and fails the test.
    auto expect_refused = [](auto&& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << " must throw";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "") << what;
        }
    };

    Rijndael cipher;
    expect_refused([&] { cipher.Encrypt(buffer.data(), buffer.data() + 32, 32); },
                   "Encrypt before SetKey");
    expect_refused([&] { cipher.RestartChain(); }, "RestartChain before SetKey");

    // Each row spoils one argument and keeps the others valid, so a missing check can't hide
    // behind another one.
    const struct {
        const uint8_t* key;
        size_t data_length;
        int key_length, block_size, mode, padding;
        const char* what;
    } bad[] = {
        {nullptr, 32, 32, 32, 0, 0, "null key"},
        {key.data(), 0, 32, 32, 0, 0, "empty key data"},
        {key.data(), 32, 20, 32, 0, 0, "key length 20"},
        {key.data(), 32, 32, 20, 0, 0, "block size 20"},
        {key.data(), 32, 32, 32, 3, 0, "mode 3"},
        {key.data(), 32, 32, 32, 0, 3, "padding 3"},
    };
    for (const auto& b : bad) {
        expect_refused(
            [&] {
                cipher.SetKey(b.key, b.data_length, chain.data(), b.key_length, b.block_size,
                              b.mode, b.padding);
            },
            b.what);
    }

    // The same object is set up properly after all the refused attempts, which must not have made
    // it unusable. With blocks of 32 bytes, both 0 and 16 are then refused as lengths.
    cipher.SetKey(key.data(), 32, chain.data(), 32, 32, CIPHER_MODE_ECB, PAD_ZEROS);
    expect_refused([&] { cipher.Encrypt(buffer.data(), buffer.data() + 32, 0); }, "length 0");
    expect_refused([&] { cipher.Decrypt(buffer.data(), buffer.data() + 32, 16); }, "length 16");
}

}  // namespace
}  // namespace torvex
