/*
 * Checks the hex conversions and the enciphered hex texts built on them. BytesToHex and HexToBytes
 * work on plain buffers, and HexToBytes reports bad input by its return value. EncryptToHexString
 * and DecryptHexString work on strings; they throw on input they cannot take and leave the result
 * empty. The tests pin the length limits, the block size, the part of the key that counts and what
 * is refused.
 */
#include "foundation/hex_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace torvex {
namespace {

TEST(HexTextTest, HexToBytesStopsAtTheFirstBadPair) {
    const struct {
        const char* hex;
        bool ok;
        const char* written;  // the bytes after the call, as hex; 'EE' was there before
    } cases[] = {
        {"00FFA5", true, "00FFA5"},  {"00ffA5", false, "00EEEE"},  // lower case is not a digit here
        {"00FFG5", false, "00FFEE"}, {"0", false, "EEEEEE"},  // the text ends inside the first pair
        {"00FF", false, "00FFEE"},
    };
    for (const auto& c : cases) {
        // The 0xEE filling tells bytes that were written from bytes left alone. For "00FFG5" two
        // pairs are stored before the G stops the conversion, so the third byte stays EE.
        uint8_t bytes[3] = {0xEE, 0xEE, 0xEE};
        EXPECT_EQ(HexToBytes(c.hex, bytes, 3), c.ok) << c.hex;
        char written[7];
        BytesToHex(bytes, 3, written);
        EXPECT_STREQ(written, c.written) << c.hex;
    }
}

TEST(HexTextTest, BytesToHexWritesUpperCasePairsAndANul) {
    const uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
    char text[10];
    // Filling with 'x' means the ending NUL can only come from BytesToHex. It is written even for
    // zero bytes, which turns the second result into an empty text.
    std::fill(std::begin(text), std::end(text), 'x');
    BytesToHex(bytes, 4, text);
    EXPECT_STREQ(text, "000FA0FF");
    BytesToHex(bytes, 0, text);
    EXPECT_STREQ(text, "");
}

bool IsUpperHex(const std::string& text) {
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// A block is 32 bytes, or 64 digits. One byte already takes a whole block, 32 bytes still fit in
// one, and 33 need two, so a text that fills its blocks gets no extra one.
TEST(HexTextTest, EncipheredLengthIsWholeBlocks) {
    const struct {
        size_t plain;
        size_t digits;
    } cases[] = {{1, 64}, {5, 64}, {32, 64}, {33, 128}, {512, 1024}};
    for (const auto& c : cases) {
        std::string hex;
        EncryptToHexString(kDefaultSettingsKey, std::string(c.plain, 'p'), hex);
        EXPECT_EQ(hex.size(), c.digits) << c.plain << " bytes";
        EXPECT_TRUE(IsUpperHex(hex)) << hex;
    }
}

TEST(HexTextTest, EveryLengthRoundTrips) {
    std::string text;
    for (size_t length = 1; length <= kMaxHexPlainBytes; ++length) {
        // 37 and 255 have no common factor, so the values run through 1 to 255 before repeating.
        // Length 1 adds 38, and length 7 adds 1 + 259 % 255 = 5.
        text += static_cast<char>(1 + (length * 37) % 255);  // every byte value but zero
        std::string hex;
        std::string back;
        EncryptToHexString(kDefaultConfigurationKey, text, hex);
        DecryptHexString(kDefaultConfigurationKey, hex, back);
        ASSERT_EQ(back, text) << length << " bytes";
    }
}

TEST(HexTextTest, OnlyTheFirst32KeyCharactersCount) {
    const std::string key(kDefaultSettingsKey);
    std::string a, b, c;
    // The first two keys differ only in the 33rd character and must act alike. The third lacks the
    // 32nd and must not.
    EncryptToHexString(key.substr(0, 32) + "X", "secret", a);
    EncryptToHexString(key.substr(0, 32) + "Y", "secret", b);
    EncryptToHexString(key.substr(0, 31), "secret", c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    // A short key is filled with zero bytes, not repeated.
    std::string plain;
    DecryptHexString(
        "abc",
        [] {
            std::string hex;
            // The explicit length of 6 keeps the three zero bytes in the key; built from the
            // literal alone, the string would end after "abc".
            EncryptToHexString(std::string("abc\0\0\0", 6), "short key", hex);
            return hex;
        }(),
        plain);
    EXPECT_EQ(plain, "short key");
}

TEST(HexTextTest, DecipheringReadsWholePairsOnly) {
    std::string hex;
    EncryptToHexString(kDefaultSettingsKey, "value", hex);
    std::string plain;
    DecryptHexString(kDefaultSettingsKey, hex + "7", plain);
    EXPECT_EQ(plain, "value") << "an odd last digit is ignored";
}

TEST(HexTextTest, UnreadableTextsAreRefusedWithAnEmptyResult) {
    std::string valid;
    EncryptToHexString(kDefaultSettingsKey, "value", valid);
    std::string lower = valid;
    // Replaces one pair by lower-case digits and keeps the length, so only the digits can be the
    // reason for the refusal.
    lower[10] = 'a';
    lower[11] = 'b';

    const struct {
        std::string hex;
        const char* why;
    } cases[] = {
        {"", "empty"},
        {valid.substr(0, 60), "not a whole block"},
        {lower, "lower-case digits"},
        {valid.substr(0, 30) + "Z" + valid.substr(31), "a letter past F"},
        {valid + "G", "a bad odd last character"},
        {std::string(2 * kMaxHexCipherBytes + 64, '0'), "longer than the working buffer"},
    };
    for (const auto& c : cases) {
        // The old content must be gone after the throw, so a caller that catches the error cannot
        // mistake a stale value for the deciphered one.
        std::string result = "old";
        EXPECT_THROW(DecryptHexString(kDefaultSettingsKey, c.hex, result), std::runtime_error)
            << c.why;
        EXPECT_EQ(result, "") << c.why;
    }

    std::string longest;
    // Exactly the limit is accepted; the last case above was one block longer. Only the absence of
    // an error is checked, not the text that comes out.
    EXPECT_NO_THROW(
        DecryptHexString(kDefaultSettingsKey, std::string(2 * kMaxHexCipherBytes, '0'), longest));
}

TEST(HexTextTest, EncipheringRefusesEmptyAndOversizedTexts) {
    // One text is empty and the other is a single byte over the limit, the nearest refused lengths
    // on either side of the accepted range.
    for (const std::string& plain : {std::string(), std::string(kMaxHexPlainBytes + 1, 'p')}) {
        std::string result = "old";
        EXPECT_THROW(EncryptToHexString(kDefaultSettingsKey, plain, result), std::runtime_error)
            << plain.size() << " bytes";
        EXPECT_EQ(result, "");
    }
}

}  // namespace
}  // namespace torvex
