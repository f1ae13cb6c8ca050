#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace torvex {

// What can be learned about an MPEG audio file without decoding it: the frame headers, walked
// from frame to frame, and the ID3v1 (or v1.1) tag in the file's last 128 bytes.
class Mp3Info {
public:
    static constexpr uint8_t kHasTag = 1;
    static constexpr uint8_t kHasFrames = 2;
    // A frame header is looked for at the current position and at up to this many positions after.
    static constexpr int kMaxSyncTries = 10000;

    explicit Mp3Info(const std::string& path = {});
    virtual ~Mp3Info() = default;

    // False, with every field reset, when the file cannot be opened for reading.
    bool Read(const std::string& path);
    // Reads an open file from its start; the path stays empty.
    void Read(std::FILE* file);
    void Reset();

    std::string GetTitle() const { return title_; }
    std::string GetArtist() const { return artist_; }
    std::string GetAlbum() const { return album_; }

    const std::string& Path() const { return path_; }
    uint8_t Flags() const { return flags_; }
    const std::string& Comment() const { return comment_; }
    const std::string& Year() const { return year_; }
    uint32_t Track() const { return track_; }
    uint32_t Genre() const { return genre_; }
    uint32_t FrameCount() const { return frame_count_; }
    // Whole seconds, truncated.
    uint32_t Duration() const { return duration_; }
    // 3 MPEG-1, 2 MPEG-2, 1 MPEG-2.5, 0 reserved.
    uint32_t Version() const { return version_; }
    uint32_t Layer() const { return layer_; }
    uint32_t Protection() const { return protection_; }
    // The frames' average, kbit/s.
    uint32_t BitRate() const { return bit_rate_; }
    uint32_t SampleRate() const { return sample_rate_; }
    uint32_t ChannelMode() const { return channel_mode_; }
    uint32_t Emphasis() const { return emphasis_; }
    uint32_t Copyright() const { return copyright_; }
    uint32_t Original() const { return original_; }

    // Reverses count bytes in place; nothing for null or 0.
    static void ReverseBytes(uint8_t* bytes, std::size_t count);

private:
    // Moves skip bytes on (when positive), then looks for the 11 sync bits at that position and the
    // kMaxSyncTries positions after it.
    static bool FindFrameSync(std::FILE* file, uint32_t& header, long skip);
    // Leaves the file at the first byte after an ID3v2 tag at its start (at 0 when there is none).
    static void SkipId3v2(std::FILE* file);
    void WalkFrames(std::FILE* file);
    void ReadTag(std::FILE* file);
    // The frame's bit rate in kbit/s: 0 for free format, -1 for the forbidden index 15.
    int BitRateOf(uint32_t header) const;

    std::string path_;
    uint8_t flags_ = 0;
    std::string artist_;
    std::string title_;
    std::string album_;
    std::string comment_;
    std::string year_;
    uint32_t track_ = 0;
    uint32_t genre_ = 255;
    uint32_t frame_count_ = 0;
    uint32_t duration_ = 0;
    uint32_t version_ = 0;
    uint32_t layer_ = 0;
    uint32_t protection_ = 0;
    uint32_t bit_rate_ = 0;
    uint32_t sample_rate_ = 0;
    uint32_t channel_mode_ = 0;
    uint32_t emphasis_ = 0;
    uint32_t copyright_ = 0;
    uint32_t original_ = 0;
};

}  // namespace torvex
