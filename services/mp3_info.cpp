/*
 * Works out the properties of an MPEG audio file by stepping from frame header to frame header,
 * then reads title, artist and the like from a 128-byte tag at the end. Both Read forms reset the
 * object first, so nothing from an earlier file remains. WalkFrames passes over a leading ID3v2
 * tag and relies on FindFrameSync to land on each header; ReadTag seeks from the end by itself, so
 * it does not depend on where the walk stopped. The flags tell which of the two steps found
 * something.
 */
#include "services/mp3_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace torvex {

namespace {

constexpr uint32_t kSyncMask = 0xFFE00000;
constexpr std::size_t kTagSize = 128;

// Bit rates in kbit/s by bit-rate index: MPEG-1 Layers I, II, III, then MPEG-2 (and 2.5) Layer I
// and Layers II/III.
constexpr std::array<std::array<int, 16>, 5> kBitRates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
}};

// Sample rates by version (0 reserved, 1 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and index 0-2.
constexpr std::array<std::array<uint32_t, 3>, 4> kSampleRates = {{
    {0, 0, 0},
    {11025, 12000, 8000},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
}};

// Takes count bits starting at bit low, counted from the least significant. For the header
// 0xFFFB9000, Bits(header, 12, 4) is 9, the bit-rate index. The count must stay below 32, or the
// shift is undefined.
uint32_t Bits(uint32_t header, int low, int count) {
    return (header >> low) & ((1u << count) - 1);
}

bool ReadHeader(std::FILE* file, uint32_t& header) {
    std::array<uint8_t, 4> bytes{};
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        return false;
    }
    // Headers are stored with the highest byte first; reversing them gives the right value on a
    // little-endian machine, so the sync bits end up at the top.
    Mp3Info::ReverseBytes(bytes.data(), bytes.size());
    std::memcpy(&header, bytes.data(), sizeof header);
    return true;
}

// A tag field: its bytes up to the first zero byte, blanks kept.
std::string TagText(const uint8_t* field, std::size_t size) {
    // A field filled to its last byte has no zero; find then returns the field's end and the whole
    // field is taken.
    const auto* end = std::find(field, field + size, 0);
    return std::string(field, end);
}

}  // namespace

Mp3Info::Mp3Info(const std::string& path) {
    if (!path.empty()) {
        Read(path);
    }
}

void Mp3Info::Reset() {
    *this = Mp3Info();
}

void Mp3Info::ReverseBytes(uint8_t* bytes, std::size_t count) {
    if (bytes != nullptr && count > 0) {
        std::reverse(bytes, bytes + count);
    }
}

// The result tells only whether the file could be opened; whether frames or a tag were found is in
// the flags.
bool Mp3Info::Read(const std::string& path) {
    Reset();
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) {
        return false;
    }
    Read(file.get());
    // Set after the inner Read, whose own Reset would clear it again.
    path_ = path;
    return true;
}

// The stream stays open and belongs to the caller. It should stand at its start, because the ID3v2
// check reads from the current position.
void Mp3Info::Read(std::FILE* file) {
    Reset();
    WalkFrames(file);
    ReadTag(file);
}

// Seeks forward by skip bytes, then looks for a header whose top eleven bits are all set. A skip
// of zero or less moves nothing, so the search goes on right after the last header read. On false,
// header may hold bytes that are no frame header.
bool Mp3Info::FindFrameSync(std::FILE* file, uint32_t& header, long skip) {
    header = 0;
    if (skip > 0 && std::fseek(file, skip, SEEK_CUR) != 0) {
        return false;
    }
    bool read = ReadHeader(file, header);
    for (int tries = 0; read && (header & kSyncMask) != kSyncMask; ++tries) {
        // Four bytes were read, so going back three moves the window on by one byte. The limit
        // keeps a long stretch without frames from being searched to its end.
        if (tries == kMaxSyncTries || std::fseek(file, -3, SEEK_CUR) != 0) {
            break;
        }
        read = ReadHeader(file, header);
    }
    return read && (header & kSyncMask) == kSyncMask;
}

void Mp3Info::SkipId3v2(std::FILE* file) {
    // "ID3", version, revision, flags, then the tag's size as four 7-bit bytes; a footer adds 10.
    std::array<uint8_t, 10> head{};
    if (std::fread(head.data(), 1, head.size(), file) != head.size() ||
        std::memcmp(head.data(), "ID3", 3) != 0 ||
        std::any_of(head.begin() + 6, head.end(), [](uint8_t b) { return b >= 0x80; })) {
        // Up to ten bytes have been consumed by the check, and without a tag they may already be
        // the first frame.
        std::fseek(file, 0, SEEK_SET);
        return;
    }
    long size = 0;
    for (std::size_t i = 6; i < head.size(); ++i) {
        // Each byte adds seven bits: 0, 0, 2, 1 gives 2 * 128 + 1 = 257. The size leaves out the
        // ten header bytes, so the seek below goes to 267.
        size = (size << 7) | head[i];
    }
    if ((head[5] & 0x10) != 0) {
        size += 10;
    }
    std::fseek(file, static_cast<long>(head.size()) + size, SEEK_SET);
}

int Mp3Info::BitRateOf(uint32_t header) const {
    // The reserved layer has no table row; layer_ - 1 would index outside the table.
    if (layer_ == 0) {
        return 0;
    }
    const std::size_t table = version_ == 3 ? layer_ - 1 : (layer_ == 1 ? 3 : 4);
    return kBitRates[table][Bits(header, 12, 4)];
}

void Mp3Info::WalkFrames(std::FILE* file) {
    SkipId3v2(file);
    uint64_t bit_rate_sum = 0;
    double duration = 0.0;
    uint32_t header = 0;
    bool found = FindFrameSync(file, header, 0);
    while (found) {
        // The first frame fixes version and layer for the whole walk, and later lengths are
        // computed with them. In 0xFFFB9000 the version bits are 3 (MPEG-1) and the layer bits 1,
        // which kLayers turns into Layer III.
        if (frame_count_ == 0) {
            constexpr std::array<uint32_t, 4> kVersions = {1, 0, 2, 3};
            constexpr std::array<uint32_t, 4> kLayers = {0, 3, 2, 1};
            version_ = kVersions[Bits(header, 19, 2)];
            layer_ = kLayers[Bits(header, 17, 2)];
            protection_ = Bits(header, 16, 1);
        }
        const int bit_rate = BitRateOf(header);
        if (bit_rate > 0) {
            bit_rate_sum += static_cast<uint32_t>(bit_rate);
        }
        const uint32_t rate_index = Bits(header, 10, 2);
        // Index 3 is reserved and has no table entry; such a frame keeps the rate of the one
        // before.
        if (rate_index < 3 && version_ != 0) {
            sample_rate_ = kSampleRates[version_][rate_index];
        }
        // No rate has been found yet, and the length formulas divide by it. The frame is not
        // counted.
        if (sample_rate_ == 0) {
            break;
        }
        // These four are overwritten by each frame, so the last one counted decides.
        channel_mode_ = Bits(header, 6, 2);
        copyright_ = Bits(header, 3, 1);
        original_ = Bits(header, 2, 1);
        emphasis_ = Bits(header, 0, 2);

        const long padding = static_cast<long>(Bits(header, 9, 1));
        const long rate = static_cast<long>(sample_rate_);
        long length = 0;
        if (layer_ == 1) {
            length = (12000L * bit_rate / rate + padding) * 4;
        } else if (layer_ == 2 || (layer_ == 3 && version_ == 3)) {
            // At 128 kbit/s and 44100 Hz this is 18432000 / 44100 = 417 bytes, or 418 with
            // padding. The division must come before the padding is added.
            length = 144000L * bit_rate / rate + padding;
        } else if (layer_ == 3) {
            length = 72000L * bit_rate / rate + padding;
        }
        ++frame_count_;
        // A forbidden bit rate gives no length and no playing time.
        if (bit_rate > 0) {
            duration += static_cast<double>(length) * 8.0 / (bit_rate * 1000.0);
        }
        // The length includes the four header bytes already read. A frame without a usable bit
        // rate gives zero or less here, so the search simply continues byte by byte.
        found = FindFrameSync(file, header, length - 4);
    }
    if (frame_count_ > 0) {
        flags_ |= kHasFrames;
        // The mean over all counted frames, which also suits files with a varying bit rate. The
        // duration is cut to whole seconds only here, so fractions of single frames are not lost.
        bit_rate_ = static_cast<uint32_t>(bit_rate_sum / frame_count_);
        duration_ = static_cast<uint32_t>(duration);
    }
}

void Mp3Info::ReadTag(std::FILE* file) {
    std::array<uint8_t, kTagSize> tag{};
    // The seek fails for a file shorter than the tag, which leaves the text fields empty.
    if (std::fseek(file, -static_cast<long>(kTagSize), SEEK_END) != 0 ||
        std::fread(tag.data(), 1, tag.size(), file) != tag.size() ||
        std::memcmp(tag.data(), "TAG", 3) != 0) {
        return;
    }
    title_ = TagText(&tag[3], 30);
    artist_ = TagText(&tag[33], 30);
    album_ = TagText(&tag[63], 30);
    year_ = TagText(&tag[93], 4);
    // A zero at byte 125 marks the form in which the comment has 28 bytes and byte 126 holds the
    // track number; otherwise those two bytes are comment text.
    if (tag[125] != 0) {
        comment_ = TagText(&tag[97], 30);
    } else {
        comment_ = TagText(&tag[97], 28);
        track_ = tag[126];
    }
    genre_ = tag[127];
    flags_ |= kHasTag;
}

}  // namespace torvex
