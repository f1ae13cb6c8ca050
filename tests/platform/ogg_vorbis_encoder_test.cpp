/*
 * Builds small WAV and AIFF files byte by byte in memory, has EncodeOggVorbis turn them into Ogg
 * Vorbis files in a temporary folder, and decodes the results with vorbisfile. Put lays down
 * single numbers, Tone uses it for the samples, Chunk wraps a body with its id and size, and Wav
 * and Aiff assemble whole files from these. The tests then compare rate, channels, length and
 * peak, check that two encodings differ in stream serial, and check that refused input leaves no
 * output file.
 */
#include "platform/ogg_vorbis_encoder.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace torvex::platform {
namespace {

// Frames per channel, the same for every rate, so the duration varies: about 2.8 seconds at 8000
// Hz and under half a second at 48000 Hz.
constexpr int32_t kFrames = 22050;

// What a decoder makes of an Ogg Vorbis file.
struct Decoded {
    bool ok = false;
    long rate = 0;
    int channels = 0;
    int64_t frames = 0;
    long serial = 0;
    double peak = 0;  // of the first channel
};

// The result keeps ok false if vorbisfile cannot open the path. After a successful open the
// OggVorbis_File owns the underlying file, and ov_clear closes it.
Decoded Decode(const std::string& path) {
    Decoded decoded;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        return decoded;
    }
    const vorbis_info* info = ov_info(&file, -1);
    decoded.ok = true;
    decoded.rate = info->rate;
    decoded.channels = info->channels;
    decoded.frames = ov_pcm_total(&file, -1);
    decoded.serial = ov_serialnumber(&file, -1);
    float** pcm = nullptr;
    int section = 0;
    long got = 0;
    // ov_read_float returns the frames per channel, 0 at the end and a negative number on an
    // error, so either of the last two ends the loop. The pcm buffers belong to the library and
    // hold good until the next call.
    while ((got = ov_read_float(&file, &pcm, 4096, &section)) > 0) {
        for (long i = 0; i < got; ++i) {
            decoded.peak = std::max(decoded.peak, static_cast<double>(std::fabs(pcm[0][i])));
        }
    }
    ov_clear(&file);
    return decoded;
}

// Appends the low bytes of the value, at most 4 of them. For 0x1234 in two bytes, big-endian
// shifts by 8 and then 0, giving 12 34, and little-endian gives 34 12.
void Put(std::string& out, uint32_t value, int bytes, bool big_endian) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = big_endian ? 8 * (bytes - 1 - i) : 8 * i;
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// A 440 Hz tone at half scale in every channel, as samples of the given layout.
std::string Tone(int32_t rate, int channels, int bits, bool is_float, bool big_endian,
                 bool is_unsigned) {
    std::string data;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        const double value = 0.5 * std::sin(2 * std::numbers::pi * 440 * frame / rate);
        for (int channel = 0; channel < channels; ++channel) {
            if (is_float) {
                const float sample = static_cast<float>(value);
                // The float's bits are copied unchanged into an integer so that Put can write
                // them. They go out little-endian whatever big_endian says; only Wav asks for
                // floats.
                uint32_t word;
                std::memcpy(&word, &sample, sizeof(word));
                Put(data, word, 4, false);
            } else {
                // Full scale is 2 to the power bits - 1, so the half-scale tone peaks at 64 for 8
                // bits, 16384 for 16 and 4194304 for 24, well inside the sample's range.
                auto scaled = static_cast<int32_t>(std::lround(value * (1 << (bits - 1))));
                if (is_unsigned) {
                    // Moves silence to 128, the midpoint of unsigned 8-bit samples, so the tone
                    // runs from 64 to 192. The offset fits that width alone, and Wav asks for it
                    // only when bits is 8.
                    scaled += 128;
                }
                // A negative sample wraps modulo 2^32, which leaves its two's complement in the
                // low bytes: -2 in 16 bits little-endian becomes FE FF.
                Put(data, static_cast<uint32_t>(scaled), bits / 8, big_endian);
            }
        }
    }
    return data;
}

// The size field counts the body alone, without the 8-byte header or the zero that pads an odd
// body to an even length.
std::string Chunk(const char* id, const std::string& body, bool big_endian) {
    std::string chunk(id, 4);
    Put(chunk, static_cast<uint32_t>(body.size()), 4, big_endian);
    return chunk + body + (body.size() % 2 != 0 ? std::string(1, '\0') : std::string());
}

// Tag 1 is integer PCM and tag 3 is float. The fmt_extra bytes lengthen the fmt chunk beyond its
// 16 bytes, so a reader has to go by the chunk's size to find what follows.
std::string Wav(int32_t rate, int channels, int bits, uint16_t tag, size_t fmt_extra = 0) {
    std::string fmt;
    Put(fmt, tag, 2, false);
    Put(fmt, static_cast<uint32_t>(channels), 2, false);
    Put(fmt, static_cast<uint32_t>(rate), 4, false);
    Put(fmt, static_cast<uint32_t>(rate * channels * bits / 8), 4, false);
    Put(fmt, static_cast<uint32_t>(channels * bits / 8), 2, false);
    Put(fmt, static_cast<uint32_t>(bits), 2, false);
    fmt += std::string(fmt_extra, '\x7F');
    const std::string data = Tone(rate, channels, bits, tag == 3, false, bits == 8);
    // The LIST chunk between fmt and data has an odd body of 5 bytes, so a reader must skip both
    // an unknown chunk and its padding byte to reach the samples.
    const std::string body = "WAVE" + Chunk("fmt ", fmt, false) + Chunk("LIST", "note!", false) +
                             Chunk("data", data, false);
    return Chunk("RIFF", body, false);
}

// The rate as an 80-bit extended float.
std::string Extended(int32_t rate) {
    // The exponent starts as if bit 31 were the leading bit and drops by one for each shift. For
    // 8000 the loop shifts 19 times, giving exponent 16395 and mantissa 0xFA000000. The rate must
    // not be 0, or no bit ever reaches the top.
    int exponent = 16383 + 31;
    auto mantissa = static_cast<uint32_t>(rate);
    while ((mantissa & 0x80000000u) == 0) {
        mantissa <<= 1;
        --exponent;
    }
    std::string out;
    Put(out, static_cast<uint32_t>(exponent), 2, true);
    Put(out, mantissa, 4, true);
    Put(out, 0, 4, true);
    return out;
}

// A null compression makes a plain AIFF; otherwise the four characters go into an AIFC header,
// followed by an empty compression name.
std::string Aiff(int32_t rate, int channels, int bits, const char* compression) {
    const bool aifc = compression != nullptr;
    std::string comm;
    Put(comm, static_cast<uint32_t>(channels), 2, true);
    Put(comm, kFrames, 4, true);
    Put(comm, static_cast<uint32_t>(bits), 2, true);
    comm += Extended(rate);
    if (aifc) {
        comm += std::string(compression, 4) + std::string(2, '\0');
    }
    // Only sowt stores its samples little-endian. Under any other type the samples are still plain
    // big-endian PCM, so a file marked ulaw differs from a readable one in its header alone.
    const bool little = aifc && std::strcmp(compression, "sowt") == 0;
    // Eight zero bytes for the offset and block size that precede the samples in an SSND chunk.
    std::string ssnd(8, '\0');
    ssnd += Tone(rate, channels, bits, false, !little, false);
    const std::string body =
        std::string(aifc ? "AIFC" : "AIFF") + Chunk("COMM", comm, true) + Chunk("SSND", ssnd, true);
    return Chunk("FORM", body, true);
}

class OggVorbisEncoderTest : public ::testing::Test {
protected:
    // The stream is a temporary, closed at the end of its statement, so the bytes are on disk
    // before the path is returned. Reusing a name replaces the earlier file.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = (folder_.Path() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    testing::TempFolder folder_;
};

struct Input {
    const char* name;
    std::string bytes;
    long rate;
    int channels;
};

TEST_F(OggVorbisEncoderTest, EveryInputLayoutDecodesBackWithItsRateChannelsAndLength) {
    const Input inputs[] = {
        {"pcm8", Wav(8000, 1, 8, 1), 8000, 1},
        {"pcm16", Wav(44100, 2, 16, 1), 44100, 2},
        {"pcm24", Wav(22050, 2, 24, 1), 22050, 2},
        {"float32", Wav(48000, 1, 32, 3), 48000, 1},
        {"long fmt chunk", Wav(16000, 1, 16, 1, 6), 16000, 1},
        {"aiff", Aiff(11025, 2, 16, nullptr), 11025, 2},
        {"aiff 24-bit", Aiff(32000, 1, 24, nullptr), 32000, 1},
        {"aifc none", Aiff(44100, 1, 8, "NONE"), 44100, 1},
        {"aifc sowt", Aiff(22050, 2, 16, "sowt"), 22050, 2},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        // The name has no extension, so the encoder can tell the container only from the bytes.
        const std::string in = Write("in", input.bytes);
        const std::string out = (folder_.Path() / "out.ogg").string();
        ASSERT_EQ(EncodeOggVorbis(in, out), kEncodeDone);
        const Decoded decoded = Decode(out);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.rate, input.rate);
        EXPECT_EQ(decoded.channels, input.channels);
        // Vorbis codes in whole blocks, yet the count must match exactly, because the last page's
        // position tells the decoder where to stop.
        EXPECT_EQ(decoded.frames, kFrames);
        // The tone arrives at its level, neither silent nor clipped: the samples were scaled
        // by their own width and byte order.
        EXPECT_GT(decoded.peak, 0.4);
        EXPECT_LT(decoded.peak, 0.65);
    }
}

TEST_F(OggVorbisEncoderTest, EachEncodingHasAStreamSerialOfItsOwn) {
    const std::string in = Write("in.wav", Wav(8000, 1, 16, 1));
    const std::string first = (folder_.Path() / "1.ogg").string();
    const std::string second = (folder_.Path() / "2.ogg").string();
    ASSERT_EQ(EncodeOggVorbis(in, first), kEncodeDone);
    ASSERT_EQ(EncodeOggVorbis(in, second), kEncodeDone);
    EXPECT_NE(Decode(first).serial, Decode(second).serial);
}

TEST_F(OggVorbisEncoderTest, WhatCannotBeEncodedLeavesNoOutput) {
    std::string wav12 = Wav(8000, 1, 16, 1);
    // Byte 34 is 12 bytes of RIFF header, 8 of the fmt chunk's header and 14 into its body: the
    // low byte of a little-endian field.
    wav12[34] = 12;  // bits per sample
    std::string misaligned = Wav(8000, 2, 16, 1);
    // Two channels of 16 bits need 4 bytes a frame, so 2 contradicts the other fields.
    misaligned[32] = 2;  // block alignment of one channel
    struct Case {
        const char* name;
        std::string bytes;
        int32_t result;
    };
    // The last case keeps 30 bytes, which end 10 bytes into the 16-byte fmt body.
    const Case cases[] = {
        {"text", "just some text, no audio at all\n", kEncodeUnreadable},
        {"12-bit wav", wav12, kEncodeUnreadable},
        {"misaligned wav", misaligned, kEncodeUnreadable},
        {"compressed aifc", Aiff(8000, 1, 16, "ulaw"), kEncodeUnreadable},
        {"cut short", Wav(8000, 1, 16, 1).substr(0, 30), kEncodeUnreadable},
    };
    const std::string out = (folder_.Path() / "out.ogg").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeOggVorbis(Write("in", c.bytes), out), c.result);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_EQ(EncodeOggVorbis((folder_.Path() / "missing.wav").string(), out), kEncodeUnreadable);
    // The input is good here; the folder for the output does not exist, which gives the same
    // result code as unreadable input.
    EXPECT_EQ(EncodeOggVorbis(Write("in", Wav(8000, 1, 16, 1)),
                              (folder_.Path() / "no" / "such" / "folder.ogg").string()),
              kEncodeUnreadable);
}

}  // namespace
}  // namespace torvex::platform
