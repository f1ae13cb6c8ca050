#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/gst_audio_backend.h"
#include "platform/desktop/pulse_audio_devices.h"
#include "platform/wav_file.h"
#include "services/audio_player.h"
#include "tests/support/icy_stream_server.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tone_measure.h"

namespace torvex::platform {
namespace {

using test::Rms;

constexpr int kCaptureRate = 16000;
// The null sink's monitor, after the sink itself.
constexpr int kMonitorIndex = 1;

// Reads tenths of a second from the capture: the loudest RMS among `buffers` of them.
double LoudestOf(CaptureStream& capture, int buffers) {
    double loudest = 0;
    std::vector<int16_t> buffer(kCaptureRate / 10);
    for (int i = 0; i < buffers && capture.Read(buffer); ++i) {
        loudest = std::max(loudest, Rms(buffer));
    }
    return loudest;
}

// Reads until a tenth of a second is loud (true) or `buffers` have passed.
bool BecomesLoud(CaptureStream& capture, int buffers) {
    std::vector<int16_t> buffer(kCaptureRate / 10);
    for (int i = 0; i < buffers && capture.Read(buffer); ++i) {
        if (Rms(buffer) > 1000) {
            return true;
        }
    }
    return false;
}

// Reads until a tenth of a second is quiet (true) or `buffers` have passed.
bool BecomesQuiet(CaptureStream& capture, int buffers) {
    std::vector<int16_t> buffer(kCaptureRate / 10);
    for (int i = 0; i < buffers && capture.Read(buffer); ++i) {
        if (Rms(buffer) < 50) {
            return true;
        }
    }
    return false;
}

// A WAVE file image of a 660 Hz tone of `tenths` tenths of a second, also kept as ring.wav.
std::vector<uint8_t> ToneWav(const std::filesystem::path& folder, int tenths) {
    std::vector<int16_t> tone(static_cast<std::size_t>(4410 * tenths));
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<int16_t>(
            10000 * std::sin(2 * std::numbers::pi * 660.0 * static_cast<double>(i) / 44100));
    }
    const std::string path = (folder / "ring.wav").string();
    WavWriter writer;
    writer.Open(path, 44100, 1);
    writer.Write(tone);
    writer.Close();
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

class GstAudioBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Problem().empty()) {
            GTEST_SKIP() << "no PulseAudio server for the test: " << server_.Problem();
        }
        devices_ = std::make_unique<PulseAudioDevices>(server_.Address());
        capture_ = devices_->OpenCapture(kMonitorIndex, kCaptureRate, kCaptureRate / 10, 4);
        ASSERT_TRUE(capture_);
        player_ = std::make_unique<torvex::AudioPlayer>(
            nullptr, "root", std::make_unique<GstAudioBackend>(server_.Address(), *devices_));
        ASSERT_TRUE(player_->Init()) << "the player cannot reach the test's PulseAudio server";
    }
    void TearDown() override {
        if (player_) {
            player_->Shutdown();
        }
    }

    test::PulseServer server_;
    testing::TempFolder folder_;
    std::unique_ptr<PulseAudioDevices> devices_;
    std::unique_ptr<CaptureStream> capture_;
    std::unique_ptr<torvex::AudioPlayer> player_;
};

TEST_F(GstAudioBackendTest, ALoopedRingFromMemoryPlaysOnUntilStopped) {
    ASSERT_TRUE(player_->LoadSound(2, ToneWav(folder_.Path(), 2)));
    EXPECT_FALSE(player_->LoadSound(3, {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd'}));
    player_->PlaySound(2, true);
    ASSERT_TRUE(BecomesLoud(*capture_, 50));
    // The tone lasts a fifth of a second; a second later it still sounds.
    LoudestOf(*capture_, 10);
    EXPECT_GT(LoudestOf(*capture_, 5), 1000);
    player_->StopSound(2);
    EXPECT_TRUE(BecomesQuiet(*capture_, 30));
}

TEST_F(GstAudioBackendTest, AFileOnTheMediaChannelPlaysAndEnds) {
    // Long enough to be heard on a busy machine.
    ToneWav(folder_.Path(), 10);
    const std::string path = (folder_.Path() / "ring.wav").string();
    ASSERT_TRUE(player_->PlayOnChannel1(path, false));
    EXPECT_TRUE(BecomesLoud(*capture_, 50));
    EXPECT_TRUE(BecomesQuiet(*capture_, 30));
    EXPECT_FALSE(player_->PlayOnChannel1((folder_.Path() / "none.wav").string(), false));
    EXPECT_FALSE(player_->IsChannel1Active());
}

TEST_F(GstAudioBackendTest, AFileOnTheMediaChannelPausesAndPlaysOnFromThere) {
    // Longer than the waits below on a busy machine.
    ToneWav(folder_.Path(), 100);
    ASSERT_TRUE(player_->PlayOnChannel1((folder_.Path() / "ring.wav").string(), false));
    ASSERT_TRUE(BecomesLoud(*capture_, 50));
    player_->StopChannel1();
    EXPECT_FALSE(player_->IsChannel1Active());
    EXPECT_TRUE(BecomesQuiet(*capture_, 30));
    player_->ResumeChannel1();
    EXPECT_TRUE(player_->IsChannel1Active());
    EXPECT_TRUE(BecomesLoud(*capture_, 50));
    player_->StopChannel1();
}

// Asks until `done` holds, for up to ten seconds.
bool Within10s(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST_F(GstAudioBackendTest, TheMediaChannelsVolumeLowersWhatIsHeardAndASeekMovesItsPlace) {
    ToneWav(folder_.Path(), 100);
    ASSERT_TRUE(player_->PlayOnChannel1((folder_.Path() / "ring.wav").string(), false));
    ASSERT_TRUE(BecomesLoud(*capture_, 50));
    const double full = LoudestOf(*capture_, 5);
    player_->SetChannel1Volume(20);
    // What the sound server held at full volume is heard out first.
    LoudestOf(*capture_, 5);
    const double low = LoudestOf(*capture_, 5);
    EXPECT_LT(low, full * 0.3) << "full " << full;
    EXPECT_GT(low, full * 0.1) << "full " << full;

    ASSERT_TRUE(Within10s([&] { return player_->Channel1Length().has_value(); }));
    EXPECT_NEAR(static_cast<double>(*player_->Channel1Length()), 10000, 50);
    ASSERT_LT(player_->Channel1Position().value_or(10000), 5000);
    ASSERT_TRUE(player_->SeekChannel1(8500));
    EXPECT_GE(player_->Channel1Position().value_or(0), 8000);
    // A second and a half later the tone has ended, long before its first ten seconds.
    EXPECT_TRUE(Within10s([&] { return !player_->IsChannel1Active(); }));
    EXPECT_FALSE(player_->Channel1Position().has_value());
    EXPECT_FALSE(player_->SeekChannel1(0));
}

TEST_F(GstAudioBackendTest, ARadioStationPlaysIntoTheSink) {
    const std::vector<uint8_t> mp3 = test::MakeToneMp3(folder_.Path());
    ASSERT_FALSE(mp3.empty()) << "lame could not make the test's MP3";
    test::IcyStreamServer::Options options;
    options.address = "127.77.43.5";
    options.audio = mp3;
    test::IcyStreamServer station(options);
    ASSERT_TRUE(player_->PlayRadio(nullptr, {station.Url()}));
    EXPECT_TRUE(BecomesLoud(*capture_, 100));
    player_->StopRadio();
    EXPECT_TRUE(BecomesQuiet(*capture_, 30));
}

}  // namespace
}  // namespace torvex::platform
