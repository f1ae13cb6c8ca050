/*
 * Runs texts through the LZW encoder and back through LzwDecode, pins the packed format byte by
 * byte, and feeds the decoder short or damaged input. Unpack wraps the decoder's C-style output so
 * that the tests compare plain strings. The station list read from disk serves both as a large
 * sample and as the reference for the resource built into the program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/resource_helpers.h"
#include "services/lzw_decode.h"
#include "tools/lzw_encoder.h"

namespace torvex {
namespace {

// Opened in binary so that line endings stay as they are on disk. A file that cannot be opened
// gives an empty string.
std::string ReadStationList() {
    std::ifstream file(TORVEX_STATION_LIST, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What LzwDecode gave back.
struct Unpacked {
    bool ok = false;
    std::string text;
    bool terminated = false;  // the byte after the text is NUL
};

Unpacked Unpack(const std::vector<uint8_t>& packed) {
    uint8_t* out = nullptr;
    uint32_t length = 0;
    Unpacked result;
    result.ok = LzwDecode(packed.data(), packed.size(), &out, &length);
    if (result.ok) {
        // The decoder's buffer belongs to the caller and is released with free. It is owned before
        // the copy, so it is released even if assign throws.
        std::unique_ptr<uint8_t, decltype(&std::free)> owned(out, &std::free);
        result.text.assign(reinterpret_cast<const char*>(out), length);
        result.terminated = out[length] == 0;
    }
    return result;
}

std::string RandomBytes(std::size_t count) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 generator(35);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        text += static_cast<char>(byte(generator));
    }
    return text;
}

TEST(LzwTest, PackedTextsUnpackUnchangedAtEveryWidth) {
    std::string pairs;
    for (int k = 0; k < 5000; ++k) {
        pairs += "ab";
    }
    const std::vector<std::string> texts = {
        ReadStationList(), pairs, std::string(100000, 'x'), RandomBytes(70000), "q", "", "aaaa"};
    // Stops the test when the list was not found, since an empty text would round-trip without
    // proving anything.
    ASSERT_GT(texts[0].size(), 100000u);
    for (const std::string& text : texts) {
        for (unsigned width : {16u, 9u, 10u, 12u, 25u}) {
            const Unpacked unpacked = Unpack(tools::LzwEncode(text, width));
            ASSERT_TRUE(unpacked.ok) << width;
            EXPECT_TRUE(unpacked.text == text)
                << "width " << width << ", " << text.size() << " bytes";
            EXPECT_TRUE(unpacked.terminated);
        }
    }
}

// Four equal bytes need the code of the entry being defined: 'a', entry 256 ("aa"), 'a'.
TEST(LzwTest, TheEncoderWritesTheFormatBitForBit) {
    const std::vector<uint8_t> packed = tools::LzwEncode("aaaa", 9);
    // Length 4 in little-endian order, the width 9, then three 9-bit codes packed from the lowest
    // bit: 0x61 + (0x100 << 9) + (0x61 << 18) = 0x01860061, stored low byte first as 61 00 86 01.
    const std::vector<uint8_t> expected = {4, 0, 0, 0, 9, 0x61, 0x00, 0x86, 0x01};
    EXPECT_EQ(packed, expected);

    EXPECT_EQ(tools::LzwEncode("", 16), (std::vector<uint8_t>{0, 0, 0, 0, 16}));
    // 8 and 26 lie just outside the accepted widths, 9 to 25.
    EXPECT_THROW(tools::LzwEncode("x", 8), std::invalid_argument);
    EXPECT_THROW(tools::LzwEncode("x", 26), std::invalid_argument);
}

TEST(LzwTest, EdgeLengthsAndDamagedInput) {
    EXPECT_EQ(Unpack({0, 0, 0, 0, 16}).text, "");
    EXPECT_EQ(Unpack({1, 0, 0, 0, 16, 'Z', 0}).text, "Z");
    EXPECT_EQ(Unpack({1, 0, 0, 0, 16, 'Z'}).text, "Z");

    // Missing bits read as zero: the text is filled up to its declared length, never beyond.
    const Unpacked cut = Unpack({6, 0, 0, 0, 16, 'Z'});
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(cut.text, std::string("Z\0\0\0\0\0", 6));

    // Codes naming entries far beyond the dictionary read as the entry being defined.
    const Unpacked wild = Unpack({8, 0, 0, 0, 16, 'a', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(wild.ok);
    // Read that way, the four 16-bit codes stand for 1 + 2 + 3 + 4 = 10 bytes, so the declared
    // length also cuts the last entry short.
    EXPECT_EQ(wild.text.size(), 8u);

    // In turn: no header, a header without its width byte, widths 8 and 26, and a declared length
    // of 4294967295.
    for (const std::vector<uint8_t>& bad :
         std::vector<std::vector<uint8_t>>{{},
                                           {1, 0, 0, 0},
                                           {1, 0, 0, 0, 8, 'a'},
                                           {1, 0, 0, 0, 26, 'a'},
                                           {0xFF, 0xFF, 0xFF, 0xFF, 16, 'a'}}) {
        EXPECT_FALSE(Unpack(bad).ok) << bad.size();
    }
}

TEST(LzwTest, TheProgramCarriesTheStationListPackedByItsOwnEncoder) {
    const std::vector<uint8_t> resource = LoadResourceBytes(264, "WEATHER");
    const std::string list = ReadStationList();
    // Compares the packed bytes, not just the text, so a changed list or encoder needs the
    // resource packed again at width 16.
    EXPECT_EQ(resource, tools::LzwEncode(list, 16));
    const Unpacked unpacked = Unpack(resource);
    ASSERT_TRUE(unpacked.ok);
    EXPECT_TRUE(unpacked.text == list);
}

}  // namespace
}  // namespace torvex
