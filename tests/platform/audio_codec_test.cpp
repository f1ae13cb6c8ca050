#include "platform/voice/audio_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "tests/support/tone_measure.h"

namespace torvex::platform {
namespace {

using test::Rms;
using test::Tone;

// A steady tone sent through the codec a frame at a time, every `lost_every`th packet lost on
// the way and concealed in its place, as a channel plays a gap: the loudest frame the listener
// hears.
double LoudestFrameHeard(const CodecInst& codec, double frequency, int lost_every) {
    const std::unique_ptr<AudioEncoder> encoder = MakeEncoder(codec);
    const std::unique_ptr<AudioDecoder> decoder = MakeDecoder(codec);
    const auto frame_samples = static_cast<size_t>(codec.plfreq / 50);
    const int frames = 500;
    const std::vector<int16_t> tone = Tone(frequency, frame_samples * frames, codec.plfreq);
    std::vector<uint8_t> payload;
    std::vector<int16_t> heard;
    double loudest = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const auto sent = std::span(tone).subspan(frame * frame_samples, frame_samples);
        EXPECT_TRUE(encoder->Encode(sent, payload));
        if (frame % lost_every == lost_every - 1) {
            decoder->Conceal(frame_samples, heard);
        } else {
            EXPECT_TRUE(decoder->Decode(payload, heard));
        }
        loudest = std::max(loudest, Rms(heard));
    }
    return loudest;
}

TEST(AudioCodecTest, ALostPacketNeverLeavesTheListenerHearingASteadyToneLouderThanItWasSent) {
    // A steady tone (a ringback, a key's tone sent in the voice, hold music) is what a codec that
    // predicts each period from the last finds easiest to predict: once a lost packet leaves its
    // decoder's past unlike the encoder's, the difference can grow with every period, up to a
    // screech at full scale that lasts seconds.
    const double sent = Rms(Tone(1400, 16000, 16000));
    for (const char* name : {"iLBC", "IPCMWB"}) {
        for (const int lost_every : {7, 10, 17}) {
            SCOPED_TRACE(testing::Message() << name << ", one packet in " << lost_every << " lost");
            const CodecInst* codec = FindCodecByName(name);
            ASSERT_NE(codec, nullptr);
            EXPECT_LT(LoudestFrameHeard(*codec, 1400, lost_every), 1.25 * sent);
        }
    }
}

}  // namespace
}  // namespace torvex::platform
