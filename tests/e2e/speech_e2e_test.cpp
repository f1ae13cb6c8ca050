// Spoken announcements of the real program: alice's copy plays on a sound server of its own, and
// when bob comes online her copy says so aloud, as users who left the contact-online alert at its
// spoken setting hear it.

#include <gtest/gtest.h>

#include <memory>

#include "platform/desktop/pulse_audio_devices.h"
#include "tests/e2e/monitor_listening.h"
#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/pulse_server.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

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
    std::unique_ptr<platform::CaptureStream> monitor =
        hearing.OpenCapture(1, kMonitorRate, kMonitorChunk, 4);
    ASSERT_NE(monitor, nullptr);
    // Whatever the sign-in played has ended.
    ASSERT_TRUE(ListenFor(*monitor, false, 1, 120));

    ASSERT_TRUE(bob.Start());
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(alice, "Bob", "ONLINE"); }, 60s))
        << alice.Page("MAINVIEW");
    EXPECT_TRUE(ListenFor(*monitor, true, 1, 80))
        << "alice's sink stayed silent when bob came online";
}

}  // namespace
}  // namespace torvex
