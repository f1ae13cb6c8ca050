/*
 * Exercises the voice wire formats, the G.711 codecs and the WAV reader, mostly by building bytes,
 * parsing them back and then damaging single fields. The parsers return an optional, so malformed
 * input has to produce an empty result instead of a partly filled one. Receive statistics are the
 * stateful piece: their results depend on the order in which packets are fed in. One WAV case is
 * lenient on purpose, since an overstated data size still yields the samples present.
 */
#include "platform/voice/rtp_packet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/voice/g711.h"
#include "platform/voice/rtcp_packet.h"
#include "platform/wav_file.h"

namespace torvex::platform {
namespace {

TEST(RtpPacketTest, BuiltPacketsParseBackAndBadOnesAreRefused) {
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> built =
        BuildRtp({true, 97, 0xfffe, 0x01020304, 0xcafef00d}, payload);
    const std::optional<RtpView> view = ParseRtp(built);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->header.marker);
    EXPECT_EQ(view->header.payload_type, 97);
    EXPECT_EQ(view->header.sequence, 0xfffe);
    EXPECT_EQ(view->header.timestamp, 0x01020304u);
    EXPECT_EQ(view->header.ssrc, 0xcafef00du);
    EXPECT_EQ(std::vector<uint8_t>(view->payload.begin(), view->payload.end()), payload);

    // One CSRC, a one-word extension and two bytes of padding around a two-byte payload.
    const std::vector<uint8_t> full =
        std::vector<uint8_t>({0xb1, 0x00, 0,    1,    0, 0, 0, 2, 0, 0, 0,    3,    9, 9,
                              9,    9,    0xbe, 0xde, 0, 1, 7, 7, 7, 7, 0xaa, 0xbb, 0, 2});
    // The first byte, 0xb1, is binary 10 1 1 0001: version 2, padding, extension, one CSRC.
    // Skipping 12 header bytes, 4 for the CSRC and 8 for the extension leaves four, and the final
    // 2 says that two of those are padding.
    const std::optional<RtpView> parsed = ParseRtp(full);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::vector<uint8_t>(parsed->payload.begin(), parsed->payload.end()),
              (std::vector<uint8_t>{0xaa, 0xbb}));

    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
    };
    // Each entry breaks one length or version rule. For example, 0x8f announces 15 CSRCs, which
    // need 60 bytes where 4 follow, and a last byte of 9 asks for more padding than the two bytes
    // after the header. A padding count of 0 is invalid because the count includes itself.
    const std::vector<Case> bad = {
        {"short", {0x80, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
        {"version 1", {0x40, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}},
        {"CSRCs beyond the end", {0x8f, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 3, 4}},
        {"extension header cut", {0x90, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0xbe, 0xde}},
        {"extension beyond the end",
         {0x90, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0xbe, 0xde, 0xff, 0xff, 1}},
        {"zero padding", {0xa0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 5, 0}},
        {"padding beyond the payload", {0xa0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 5, 9}},
    };
    for (const Case& c : bad) {
        EXPECT_FALSE(ParseRtp(c.bytes)) << c.why;
    }
}

TEST(RtpPacketTest, TelephoneEventsRoundTrip) {
    const TelephoneEvent event{11, true, 10, 800};
    const std::vector<uint8_t> bytes = BuildTelephoneEvent(event);
    // The second byte joins the end flag 0x80 with volume 10, giving 0x8a. The duration 800 is
    // 0x0320, sent high byte first.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{11, 0x8a, 0x03, 0x20}));
    const std::optional<TelephoneEvent> parsed = ParseTelephoneEvent(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->event, 11);
    EXPECT_TRUE(parsed->end);
    EXPECT_EQ(parsed->volume, 10);
    EXPECT_EQ(parsed->duration, 800);
    EXPECT_FALSE(ParseTelephoneEvent(std::vector<uint8_t>{1, 2, 3}));
}

TEST(RtcpPacketTest, ReportsRoundTripAndBrokenCompoundsAreRefused) {
    RtcpReport report;
    report.ssrc = 0x11223344;
    report.sender = RtcpSenderInfo{0x0102030405060708ull, 160, 50, 8000};
    report.block = RtcpReportBlock{0x55667788, 12, -3, 70000, 9, 0x03040506, 65536};
    report.cname = "torvex-1";
    report.bye = true;
    const std::vector<uint8_t> bytes = BuildRtcp(report);
    EXPECT_EQ(bytes.size() % 4, 0u);
    const std::optional<RtcpReport> parsed = ParseRtcp(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->ssrc, report.ssrc);
    ASSERT_TRUE(parsed->sender);
    EXPECT_EQ(parsed->sender->ntp, report.sender->ntp);
    EXPECT_EQ(parsed->sender->packets, 50u);
    ASSERT_TRUE(parsed->block);
    // Cumulative loss is a signed 24-bit field on the wire and may be negative when duplicates
    // arrive, so the parser must extend the sign or -3 would come back as a large positive number.
    EXPECT_EQ(parsed->block->cumulative_lost, -3);
    EXPECT_EQ(parsed->block->extended_max, 70000u);
    EXPECT_EQ(parsed->cname, "torvex-1");
    EXPECT_TRUE(parsed->bye);

    std::vector<uint8_t> cut = bytes;
    cut.pop_back();
    EXPECT_FALSE(ParseRtcp(cut));
    std::vector<uint8_t> long_length = bytes;
    // Byte 3 is the low byte of the first packet's length, counted in 32-bit words. Raising it
    // makes that packet reach past the end of the buffer.
    long_length[3] = 0xff;
    EXPECT_FALSE(ParseRtcp(long_length));
    // An SR that claims more report blocks than it holds.
    std::vector<uint8_t> blocks = bytes;
    // 0x9f keeps version 2 but sets the report count to 31, while the packet holds one block.
    blocks[0] = 0x9f;
    EXPECT_FALSE(ParseRtcp(blocks));
    EXPECT_FALSE(ParseRtcp({}));
    // A compound must start with a report.
    EXPECT_FALSE(ParseRtcp(std::vector<uint8_t>{0x81, 203, 0, 1, 1, 2, 3, 4}));
}

TEST(RtcpPacketTest, ReceiveStatsCountLossAcrossTheSequenceWrap) {
    ReceiveStats stats;
    uint16_t sequence = 65530;
    // The sequence advances in the loop header so that a skipped packet still uses up its number.
    // The uint16_t wraps to 0 at i = 6, and i = 19 ends on 13, hence the extended maximum of 65536
    // + 13.
    for (int i = 0; i < 20; ++i, ++sequence) {
        if (i == 3 || i == 9) {
            continue;  // lost
        }
        ASSERT_TRUE(
            stats.Update(sequence, static_cast<uint32_t>(i * 160), static_cast<uint32_t>(i * 160)));
    }
    EXPECT_EQ(stats.ExtendedMax(), 65536u + 13);
    uint8_t fraction = 0;
    int32_t lost = 0;
    stats.TakeLoss(fraction, lost);
    EXPECT_EQ(lost, 2);
    // The fraction is in 256ths of the expected packets: 2 * 256 / 20 is 25 after integer
    // division. Jitter stays 0 because arrival time and timestamp advance in equal steps of 160.
    EXPECT_EQ(fraction, 2 * 256 / 20);
    EXPECT_EQ(stats.Jitter(), 0u);
    // A jump far ahead counts only when the next packet follows it.
    EXPECT_FALSE(stats.Update(30000, 0, 0));
    EXPECT_TRUE(stats.Update(30001, 0, 0));
    // Accepting the jump restarts the statistics, so the count covers 30001 alone and neither the
    // earlier 18 packets nor the refused 30000.
    EXPECT_EQ(stats.Received(), 1u);
}

TEST(G711Test, CompandingKeepsSamplesWithinTheStepOfTheirSegment) {
    EXPECT_EQ(LinearToUlaw(0), 0xff);
    EXPECT_EQ(LinearToAlaw(0), 0xd5);
    EXPECT_EQ(UlawToLinear(0xff), 0);
    for (int sample = -32768; sample <= 32767; sample += 7) {
        const int16_t value = static_cast<int16_t>(sample);
        // The allowed error grows with the amplitude because the companding steps do. A sample of
        // 1600 may be off by 116 in A-law and by 236 in mu-law.
        const int tolerance = std::abs(sample) / 16 + 16;
        ASSERT_NEAR(UlawToLinear(LinearToUlaw(value)), sample, tolerance + 120) << sample;
        ASSERT_NEAR(AlawToLinear(LinearToAlaw(value)), sample, tolerance) << sample;
    }
    for (int code = 0; code < 256; ++code) {
        const uint8_t byte = static_cast<uint8_t>(code);
        // Decoding then encoding again gives the same code (but for the two zeros of mu-law).
        if (byte != 0x7f) {
            // Codes 0x7f and 0xff both decode to zero in mu-law, and zero encodes to 0xff, so 0x7f
            // cannot survive the round trip.
            EXPECT_EQ(LinearToUlaw(UlawToLinear(byte)), byte) << code;
        }
        EXPECT_EQ(LinearToAlaw(AlawToLinear(byte)), byte) << code;
    }
}

TEST(WavFileTest, WrittenFilesReadBackAndBrokenOnesAreRefused) {
    // This is the RIFF header and a 16-byte format chunk: PCM, two channels, 0x1f40 = 8000 Hz, 16
    // bits. The RIFF size and byte rate are left at 0, so the parser must not depend on them.
    const std::vector<uint8_t> header = {'R',  'I',  'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                         'f',  'm',  't', ' ', 16, 0, 0, 0, 1,   0,   2,   0,
                                         0x40, 0x1f, 0,   0,   0,  0, 0, 0, 4,   0,   16,  0};
    std::vector<uint8_t> file = header;
    const std::vector<uint8_t> data = {'d', 'a', 't', 'a', 8, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
    file.insert(file.end(), data.begin(), data.end());
    std::optional<WavData> wav = ParseWav(file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->rate, 8000);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->samples, (std::vector<int16_t>{1, 2, 3, 4}));
    // Four stereo samples are two frames. Mixing gives two mono samples, and doubling the rate
    // gives four.
    EXPECT_EQ(ToMono(*wav, 16000).size(), 4u);

    // A data chunk that claims more than the file holds gives what is there.
    file[40] = 0xff;
    wav = ParseWav(file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->samples.size(), 4u);

    std::vector<uint8_t> eight_bit = file;
    eight_bit[34] = 8;
    EXPECT_FALSE(ParseWav(eight_bit));
    std::vector<uint8_t> no_format(file.begin(), file.begin() + 12);
    // Bytes 12 to 35 are the format chunk. Leaving them out puts the data chunk straight after the
    // RIFF header, where nothing says how to read the samples.
    no_format.insert(no_format.end(), file.begin() + 36, file.end());
    EXPECT_FALSE(ParseWav(no_format));
    EXPECT_FALSE(ParseWav(std::vector<uint8_t>(header.begin(), header.begin() + 20)));
}

}  // namespace
}  // namespace torvex::platform
