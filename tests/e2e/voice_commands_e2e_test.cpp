// Voice commands of the real program: alice's copy hears the null sink of a sound server of its
// own through the sink's monitor, its only microphone. The test speaks into that sink with the
// espeak-ng voice; the copy's own prompts play there too, as a user's speakers would be heard.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/espeak_speech.h"
#include "platform/desktop/pulse_audio_devices.h"
#include "platform/pocketsphinx_recognizer.h"
#include "platform/resources.h"
#include "tests/e2e/monitor_listening.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_artifacts.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The null sink's monitor, after the sink itself.
constexpr int kMonitor = 1;

// The profile a recogniser on the sink's monitor learns while the voice reads a few phrases.
std::string TrainedProfile(platform::Speech& voice, platform::PulseAudioDevices& devices) {
    const auto grammar = platform::ProgramResources().Find("GRAMMAR", 372);
    std::unique_ptr<platform::SpeechRecognizer> recognizer = platform::CreatePocketsphinxRecognizer(
        {std::string(grammar->begin(), grammar->end()), "", &devices, kMonitor});
    if (!recognizer) {
        return {};
    }
    recognizer->SetActive(true);
    for (const char* phrase : {"help", "settings", "check voicemail", "yes"}) {
        platform::Recognition heard;
        voice.SpeakAndWait(phrase);
        recognizer->Wait(10000, heard);
    }
    return recognizer->LearntProfile();
}

// Alice and bob in each other's lists, alice's copy with a sound server of its own.
class VoiceCommandsE2eTest : public ScenarioTest {
protected:
    VoiceCommandsE2eTest() : ScenarioTest({.sound = Cast::Sound::kAlice}) {}
};

TEST_F(VoiceCommandsE2eTest, SayingAddressBookAndYesOpensTheAddressBook) {
    // The test's voice plays to the copy's sound server.
    testing::ScopedEnv pulse("PULSE_SERVER", alice_sound->Address().c_str());
    std::unique_ptr<platform::Speech> user = platform::CreateEspeakSpeech();
    ASSERT_NE(user, nullptr);
    platform::PulseAudioDevices hearing(alice_sound->Address());
    // Alice trained her voice through that microphone before: a recogniser heard her read a few
    // phrases and learnt what her voice sounds like there.
    const std::string profile = TrainedProfile(*user, hearing);
    ASSERT_FALSE(profile.empty());

    alice.RememberSignIn("alice", "secret1");
    alice.RememberVoiceTraining("alice", profile);
    ASSERT_TRUE(alice.Start());
    // Trained and signed in, the copy listens: the top band's voice button shows it on.
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("MAINTOP", "btn_voice_on"); }, 60s))
        << alice.Page("MAINTOP");
    // Its top band shows the presence link once the sign-in painted it.
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::optional<driver::ShownWindow> main = alice.MainWindow();
            return main && driver::FindColour(main->area, kStatusBlue).has_value();
        },
        60s));
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("voice_01_listening"));

    std::unique_ptr<platform::CaptureStream> monitor =
        hearing.OpenCapture(kMonitor, kMonitorRate, kMonitorChunk, 8);
    ASSERT_NE(monitor, nullptr);
    // Whatever the sign-in played has ended.
    ASSERT_TRUE(ListenFor(*monitor, false, 4, 120));

    const std::vector<driver::ShownWindow> before = alice.Windows();
    ASSERT_TRUE(user->SpeakAndWait("address book"));
    // The copy asks back ("Did you mean" "address book") and then is quiet for a second. The
    // monitor still holds the user's own words, and the question may follow them closely.
    ASSERT_TRUE(ListenFor(*monitor, false, 1, 40));
    ASSERT_TRUE(ListenFor(*monitor, true, 1, 80)) << "alice's copy did not ask back";
    ASSERT_TRUE(ListenFor(*monitor, false, 4, 80));
    EXPECT_TRUE(alice.Page("ADDRESSBOOK").empty()) << "the address book opened unconfirmed";

    ASSERT_TRUE(user->SpeakAndWait("yes"));
    std::optional<driver::ShownWindow> book;
    ASSERT_TRUE(driver::RunUntil(
        [&] { return !alice.Page("ADDRESSBOOK").empty() && (book = alice.NewWindow(before)); },
        60s))
        << "the address book did not open";
    // The page is painted: dark text below the menu bar.
    const platform::Rect page{book->area.left, book->area.top + 40, book->area.right,
                              book->area.bottom};
    EXPECT_TRUE(
        driver::RunUntil([&] { return driver::FindColour(page, 0x202020, 40).has_value(); }, 30s));
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        book->area, test::ArtifactPath("e2e_voice_02_address_book_alice.png").string()));
}

}  // namespace
}  // namespace torvex
