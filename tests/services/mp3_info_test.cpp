/*
 * Builds MPEG audio files byte by byte in memory, writes them to a temporary folder and checks
 * what Mp3Info reports after reading them. AddFrame lays down a header and its zero body, two
 * wrappers fix that header for one MPEG-1 and one MPEG-2 kind, and Tag makes the 128-byte block
 * that ends a tagged file. The fixture's Read expects success, so the failing open uses an Mp3Info
 * of its own. Expected counts, rates and durations follow from the bytes put in, so a changed
 * frame length must be matched in them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "services/mp3_info.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using Bytes = std::vector<uint8_t>;

// A frame: its 4 header bytes, then zero bytes up to its length.
void AddFrame(Bytes& file, uint8_t b1, uint8_t b2, uint8_t b3, std::size_t length) {
    const std::size_t start = file.size();
    file.insert(file.end(), {0xFF, b1, b2, b3});
    // A length below 4 would cut the header just written, so the frame keeps at least its 4 bytes.
    file.resize(start + std::max<std::size_t>(length, 4), 0);
}

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo, original.
void AddMpeg1Frame(Bytes& file, bool padded) {
    // A frame holds 144 * 128000 / 44100 = 417.96 bytes, so 417 without padding and 418 with it;
    // the padding bit makes 0x90 into 0x92.
    AddFrame(file, 0xFB, padded ? 0x92 : 0x90, 0x44, padded ? 418 : 417);
}

// MPEG-2 Layer III, 64 kbit/s, 22050 Hz, single channel.
void AddMpeg2Frame(Bytes& file, bool padded) {
    // Here it is 72 * 64000 / 22050 = 208.98 bytes, so 208 or, padded, 209.
    AddFrame(file, 0xF3, padded ? 0x82 : 0x80, 0xC0, padded ? 209 : 208);
}

// The artist is padded with spaces and the other short fields with zeros, which shows that reading
// stops at a zero but keeps trailing spaces.
Bytes Tag(bool v11) {
    Bytes tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    std::memcpy(&tag[3], "Title", 5);
    std::memset(&tag[33], ' ', 30);
    std::memcpy(&tag[33], "Artist", 6);
    std::memcpy(&tag[63], "Album", 5);
    std::memcpy(&tag[93], "2001", 4);
    std::memset(&tag[97], 'c', 30);
    // A zero at byte 125 marks version 1.1: byte 126 is then the track, and the comment shrinks
    // from 30 to 28 characters.
    if (v11) {
        tag[125] = 0;
        tag[126] = 7;
    }
    tag[127] = 17;
    return tag;
}

class Mp3InfoTest : public ::testing::Test {
protected:
    Mp3Info Read(const Bytes& bytes) {
        const std::string path = (folder_.Path() / "f.mp3").string();
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before info.Read opens the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        Mp3Info info;
        EXPECT_TRUE(info.Read(path));
        return info;
    }

    testing::TempFolder folder_;
};

TEST_F(Mp3InfoTest, ConstantBitRateFilesWalkEveryFrame) {
    Bytes mpeg1;
    double seconds1 = 0;
    for (int i = 0; i < 300; ++i) {
        const bool padded = i % 3 != 0;
        AddMpeg1Frame(mpeg1, padded);
        seconds1 += (padded ? 418 : 417) * 8.0 / 128000;
    }
    const Mp3Info one = Read(mpeg1);
    EXPECT_EQ(one.Flags(), Mp3Info::kHasFrames);
    EXPECT_EQ(one.FrameCount(), 300u);
    EXPECT_EQ(one.Version(), 3u);
    EXPECT_EQ(one.Layer(), 3u);
    EXPECT_EQ(one.Protection(), 1u);
    EXPECT_EQ(one.BitRate(), 128u);
    EXPECT_EQ(one.SampleRate(), 44100u);
    EXPECT_EQ(one.ChannelMode(), 1u);
    EXPECT_EQ(one.Original(), 1u);
    // 100 frames of 417 and 200 of 418 bytes make 125300 bytes, or 7.83 seconds, reported as 7.
    EXPECT_EQ(one.Duration(), static_cast<uint32_t>(seconds1));
    EXPECT_EQ(one.Genre(), 255u);

    Bytes mpeg2;
    for (int i = 0; i < 200; ++i) {
        AddMpeg2Frame(mpeg2, i % 2 == 0);
    }
    const Mp3Info two = Read(mpeg2);
    EXPECT_EQ(two.FrameCount(), 200u);
    EXPECT_EQ(two.Version(), 2u);
    EXPECT_EQ(two.BitRate(), 64u);
    EXPECT_EQ(two.SampleRate(), 22050u);
    EXPECT_EQ(two.ChannelMode(), 3u);
}

TEST_F(Mp3InfoTest, TagsV1AndV11) {
    Bytes file;
    AddMpeg1Frame(file, false);
    Bytes v1 = file;
    const Bytes tag1 = Tag(false);
    v1.insert(v1.end(), tag1.begin(), tag1.end());
    const Mp3Info one = Read(v1);
    EXPECT_EQ(one.Flags(), Mp3Info::kHasTag | Mp3Info::kHasFrames);
    EXPECT_EQ(one.GetTitle(), "Title");
    EXPECT_EQ(one.GetArtist(), "Artist" + std::string(24, ' '));
    EXPECT_EQ(one.GetAlbum(), "Album");
    EXPECT_EQ(one.Year(), "2001");
    EXPECT_EQ(one.Comment(), std::string(30, 'c'));
    EXPECT_EQ(one.Track(), 0u);
    EXPECT_EQ(one.Genre(), 17u);

    const Mp3Info eleven = Read(Tag(true));
    EXPECT_EQ(eleven.Flags(), Mp3Info::kHasTag);
    EXPECT_EQ(eleven.Comment(), std::string(28, 'c'));
    EXPECT_EQ(eleven.Track(), 7u);
}

TEST_F(Mp3InfoTest, LeadingBytesBeyondTheSearchHideTheFramesButAnId3v2TagIsSkipped) {
    Bytes frames;
    AddMpeg1Frame(frames, false);
    AddMpeg1Frame(frames, true);
    // Frames after 10000 leading bytes are still found; one byte more puts them out of reach.
    for (const std::size_t junk : {std::size_t{10000}, std::size_t{10001}}) {
        Bytes file(junk, 0);
        file.insert(file.end(), frames.begin(), frames.end());
        EXPECT_EQ(Read(file).FrameCount(), junk == 10000 ? 2u : 0u) << junk;
    }
    // A sync pattern in leading data counts as a frame.
    Bytes fake = {0x00, 0xFF, 0xFB, 0x90, 0x44};
    fake.resize(417 + 1, 0);
    EXPECT_EQ(Read(fake).FrameCount(), 1u);

    // An ID3v2 tag of 20000 bytes: 10-byte header, size as four 7-bit bytes.
    Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 1, 0x1C, 0x20};
    // The size bytes give 16384 + 28 * 128 + 32 = 20000. The tag is longer than the search, so the
    // frames are found only if it is skipped as a whole.
    tagged.resize(10 + 20000, 0xFF);
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    const Mp3Info info = Read(tagged);
    EXPECT_EQ(info.FrameCount(), 2u);
    EXPECT_EQ(info.BitRate(), 128u);
}

TEST_F(Mp3InfoTest, ForbiddenBitRateAddsNothingAndReservedHeadersGiveNoFrames) {
    Bytes file;
    AddMpeg1Frame(file, false);
    AddFrame(file, 0xFB, 0xF0, 0x44, 4);  // bit-rate index 15
    AddMpeg1Frame(file, false);
    const Mp3Info info = Read(file);
    EXPECT_EQ(info.FrameCount(), 3u);
    // The middle frame is counted with a bit rate of 0: (128 + 0 + 128) / 3 is 85 in whole
    // numbers.
    EXPECT_EQ(info.BitRate(), 256u / 3);
    EXPECT_EQ(info.Duration(), 0u);

    Bytes reserved_version;
    // 0xEB has the version bits 01, which the format reserves.
    AddFrame(reserved_version, 0xEB, 0x90, 0x44, 417);
    EXPECT_EQ(Read(reserved_version).Flags(), 0);
    Bytes reserved_rate;
    // 0x9C has the sample rate bits 11, also reserved.
    AddFrame(reserved_rate, 0xFB, 0x9C, 0x44, 417);
    EXPECT_EQ(Read(reserved_rate).FrameCount(), 0u);
}

TEST_F(Mp3InfoTest, AFileThatCannotBeOpenedLeavesEverythingReset) {
    Mp3Info info;
    EXPECT_FALSE(info.Read((folder_.Path() / "missing.mp3").string()));
    EXPECT_EQ(info.Path(), "");
    EXPECT_EQ(info.Genre(), 255u);
    EXPECT_EQ(info.Flags(), 0);
}

}  // namespace
}  // namespace torvex
