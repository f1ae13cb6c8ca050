// The pocketsphinx recogniser hears the command grammar's phrases through a microphone: the
// espeak-ng voice speaks into a sound server's null sink, whose monitor is the microphone.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/command_grammar.h"
#include "platform/desktop/espeak_speech.h"
#include "platform/desktop/pulse_audio_devices.h"
#include "platform/headless/scripted_audio_devices.h"
#include "platform/pocketsphinx_recognizer.h"
#include "platform/resources.h"
#include "tests/support/pulse_server.h"
#include "tests/support/scoped_env.h"

namespace torvex::platform {
namespace {

// The null sink's monitor, after the sink itself.
constexpr int kMonitor = 1;
constexpr uint32_t kHearingMs = 10000;

std::string PackedGrammar() {
    const auto packed = ProgramResources().Find("GRAMMAR", 372);
    return packed ? std::string(packed->begin(), packed->end()) : std::string();
}

class PocketsphinxRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Problem().empty()) {
            GTEST_SKIP() << "no PulseAudio server for the test: " << server_.Problem();
        }
        voice_ = CreateEspeakSpeech();
        ASSERT_NE(voice_, nullptr);
    }

    std::unique_ptr<SpeechRecognizer> Make(const std::string& profile = {}) {
        return CreatePocketsphinxRecognizer({PackedGrammar(), profile, &devices_, kMonitor});
    }

    // Speaks the words and waits for the recogniser's next phrase.
    SpeechRecognizer::WaitResult Hear(SpeechRecognizer& recognizer, const std::string& words,
                                      Recognition& heard) {
        EXPECT_TRUE(voice_->SpeakAndWait(words));
        return recognizer.Wait(kHearingMs, heard);
    }

    test::PulseServer server_;
    // The voice plays to the server named here, the test's own.
    testing::ScopedEnv pulse_{"PULSE_SERVER", server_.Address().c_str()};
    PulseAudioDevices devices_{server_.Address()};
    std::unique_ptr<Speech> voice_;
};

TEST_F(PocketsphinxRecognizerTest, HearsSpokenCommandsWithTheirIds) {
    std::unique_ptr<SpeechRecognizer> recognizer = Make();
    ASSERT_NE(recognizer, nullptr);
    recognizer->SetActive(true);
    // The first phrase brings the running mean to the voice and the sound server's path; what
    // it is heard as is not checked.
    Recognition first;
    ASSERT_EQ(Hear(*recognizer, "help", first), SpeechRecognizer::WaitResult::kHeard);
    const struct {
        const char* words;
        int32_t id;
    } phrases[] = {{"address book", 1514}, {"yes", 1500}, {"settings", 1524}};
    for (const auto& phrase : phrases) {
        Recognition heard;
        ASSERT_EQ(Hear(*recognizer, phrase.words, heard), SpeechRecognizer::WaitResult::kHeard)
            << phrase.words;
        EXPECT_EQ(heard.text, phrase.words);
        EXPECT_EQ(heard.value, phrase.id);
    }
    // What it heard of the microphone is a profile the next recogniser takes.
    const std::string learnt = recognizer->LearntProfile();
    EXPECT_FALSE(learnt.empty());
    std::unique_ptr<SpeechRecognizer> next = Make(learnt);
    ASSERT_NE(next, nullptr);
    next->SetActive(true);
    Recognition heard;
    ASSERT_EQ(Hear(*next, "address book", heard), SpeechRecognizer::WaitResult::kHeard);
    EXPECT_EQ(heard.value, 1514);
}

TEST_F(PocketsphinxRecognizerTest, InactiveOrDiscardedItHearsNothingAndInterruptedItEnds) {
    std::unique_ptr<SpeechRecognizer> recognizer = Make("not,a,profile");
    ASSERT_NE(recognizer, nullptr);
    Recognition heard;
    EXPECT_TRUE(voice_->SpeakAndWait("address book"));
    EXPECT_EQ(recognizer->Wait(2000, heard), SpeechRecognizer::WaitResult::kTimeout);

    recognizer->SetActive(true);
    EXPECT_TRUE(voice_->SpeakAndWait("address book"));
    recognizer->Discard();
    EXPECT_EQ(recognizer->Wait(2000, heard), SpeechRecognizer::WaitResult::kTimeout);

    recognizer->Interrupt();
    EXPECT_EQ(recognizer->Wait(kHearingMs, heard), SpeechRecognizer::WaitResult::kFailed);
}

TEST(PocketsphinxRecognizerSetupTest, AGrammarWithoutCommandsOrNoDevicesMakesNone) {
    ScriptedAudioDevices devices;
    EXPECT_EQ(CreatePocketsphinxRecognizer(
                  {"#JSGF V1.0;\ngrammar g;\npublic <a> = b;", "", &devices, -1}),
              nullptr);
    EXPECT_EQ(CreatePocketsphinxRecognizer({PackedGrammar(), "", nullptr, -1}), nullptr);
}

}  // namespace
}  // namespace torvex::platform
