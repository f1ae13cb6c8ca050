// The espeak-ng voice speaks into the sound server: what it says reaches the sink as sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/desktop/espeak_speech.h"
#include "platform/desktop/pulse_audio_devices.h"
#include "tests/support/pulse_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/tone_measure.h"

namespace torvex::platform {
namespace {

using test::Rms;

TEST(EspeakSpeechTest, ASpokenTextReachesTheSinkAsSound) {
    test::PulseServer server;
    if (!server.Problem().empty()) {
        GTEST_SKIP() << "no PulseAudio server for the test: " << server.Problem();
    }
    // The voice plays to the server named here, the test's own.
    testing::ScopedEnv pulse("PULSE_SERVER", server.Address().c_str());
    PulseAudioDevices devices(server.Address());
    std::unique_ptr<CaptureStream> monitor = devices.OpenCapture(1, 16000, 1600, 4);
    ASSERT_TRUE(monitor);
    std::unique_ptr<Speech> voice = CreateEspeakSpeech();
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(voice->Speak("Ann Lee  is Online"));
    // The voice speaks in the background: within five seconds of sound something is loud.
    double loudest = 0;
    std::vector<int16_t> buffer(1600);
    for (int i = 0; i < 50 && loudest < 500; ++i) {
        ASSERT_TRUE(monitor->Read(buffer));
        loudest = std::max(loudest, Rms(buffer));
    }
    EXPECT_GT(loudest, 500);
}

}  // namespace
}  // namespace torvex::platform
