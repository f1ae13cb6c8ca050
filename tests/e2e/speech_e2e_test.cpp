// Spoken announcements of the real program: alice's copy plays on a sound server of its own, and
// when bob comes online her copy says so aloud, as users who left the contact-online alert at its
// spoken setting hear it.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/desktop/pulse_audio_devices.h"
#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/pulse_server.h"
#include "tests/support/tone_measure.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr int kRate = 16000;
// A quarter of a second of the sink's monitor at a time.
constexpr int kChunk = kRate / 4;
// Louder than the null sink's silence and the rounding of a quiet mix.
constexpr double kHeard = 200;

// Reads the monitor until `wanted` holds for one chunk, at most `chunks` chunks; false when it
// never did or the stream failed.
bool ListenUntil(platform::CaptureStream& monitor, int chunks, bool (*wanted)(double)) {
    std::vector<int16_t> buffer(kChunk);
    for (int i = 0; i < chunks && monitor.Read(buffer); ++i) {
        if (wanted(test::Rms(buffer))) {
            return true;
        }
    }
    return false;
}

TEST(SpeechE2eTest, AliceHearsBobComingOnlineSpoken) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    test::PulseServer alice_sound;
    if (!alice_sound.Problem().empty()) {
        GTEST_SKIP() << "no sound server for alice's copy: " << alice_sound.Problem();
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(StartService(service));
    RunningCopy alice(service, 15, "alice", 0, {"PULSE_SERVER=" + alice_sound.Address()});
    RunningCopy bob(service, 16, "bob", 1);
    alice.RememberSignIn("alice", "secret1");
    bob.RememberSignIn("bob", "secret2");
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(alice, "Bob", "OFFLINE"); }, 60s))
        << alice.Page("MAINVIEW");

    platform::PulseAudioDevices hearing(alice_sound.Address());
    // The sink's monitor, after the sink itself.
    std::unique_ptr<platform::CaptureStream> monitor = hearing.OpenCapture(1, kRate, kChunk, 4);
    ASSERT_NE(monitor, nullptr);
    // Whatever the sign-in played has ended.
    ASSERT_TRUE(ListenUntil(*monitor, 120, [](double rms) { return rms < kHeard; }));

    ASSERT_TRUE(bob.Start());
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(alice, "Bob", "ONLINE"); }, 60s))
        << alice.Page("MAINVIEW");
    EXPECT_TRUE(ListenUntil(*monitor, 80, [](double rms) { return rms > kHeard; }))
        << "alice's sink stayed silent when bob came online";
}

}  // namespace
}  // namespace torvex
