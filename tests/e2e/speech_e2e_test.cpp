// Spoken announcements of the real program: alice's copy plays on a sound server of its own, and
// when bob comes online her copy says so aloud, as users who left the contact-online alert at its
// spoken setting hear it.

#include <gtest/gtest.h>

#include <memory>

#include "platform/desktop/pulse_audio_devices.h"
#include "tests/e2e/monitor_listening.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// Alice and bob in each other's lists, alice's copy with a sound server of its own.
class SpeechE2eTest : public ScenarioTest {
protected:
    SpeechE2eTest() : ScenarioTest({.sound = Cast::Sound::kAlice}) {}
};

TEST_F(SpeechE2eTest, AliceHearsBobComingOnlineSpoken) {
    alice.RememberSignIn("alice", "secret1");
    bob.RememberSignIn("bob", "secret2");
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(alice, "Bob", "OFFLINE"); }, 60s))
        << alice.Page("MAINVIEW");

    platform::PulseAudioDevices hearing(alice_sound->Address());
    // The sink's monitor, after the sink itself.
    std::unique_ptr<platform::CaptureStream> monitor =
        hearing.OpenCapture(1, kMonitorRate, kMonitorChunk, 4);
    ASSERT_NE(monitor, nullptr);
    // Whatever the sign-in played has ended.
    ASSERT_TRUE(ListenFor(*monitor, false, 1, 120));

    ASSERT_TRUE(bob.Start());
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(alice, "Bob", "ONLINE"); }, 60s))
        << alice.Page("MAINVIEW") << "\n"
        << alice.LogTail() << bob.LogTail();
    EXPECT_TRUE(ListenFor(*monitor, true, 1, 80))
        << "alice's sink stayed silent when bob came online";
}

}  // namespace
}  // namespace torvex
