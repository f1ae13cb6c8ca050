// The voice commands of a session: starting and pausing the engine, what the core does with the
// engine's results, and the pauses around calls. The engine runs on its own thread over the
// display-free recogniser and voice; its results come back through a real worker.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "calls/call_events.h"
#include "calls/voice_command_commands.h"
#include "calls/voice_commands.h"
#include "commands/command_worker.h"
#include "platform/file_registry.h"
#include "platform/headless/recording_speech.h"
#include "platform/headless/scripted_recognizer.h"
#include "platform/resources.h"
#include "platform/voice_training.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

// Upper limit for the waits on the engine and the worker, in milliseconds where CallStep uses it.
// A wait ends as soon as its event comes, so only a failing run lasts this long.
constexpr uint32_t kBound = 10000;

// Copies the resource's bytes into a string, the form both the recogniser and VoiceGrammar take.
// An absent resource gives an empty string here, not a test failure.
std::string PackedGrammar() {
    const auto packed = platform::ProgramResources().Find("GRAMMAR", 372);
    return packed ? std::string(packed->begin(), packed->end()) : std::string();
}

// The core's side, with the reports and events it was given as lines ("report 1 0 126",
// "call 00123").
class VoiceHost : public VoiceCommands::Host, public test::RecordingHost {
public:
    explicit VoiceHost(platform::Registry& registry) : registry_(registry) {}

    // The key ends in the user, so changing `user` moves the test to another profile. The training
    // test relies on this to begin each case untrained.
    std::string VoiceProfileKey() const override {
        return "Software\\torvex\\VoiceProfiles\\" + user;
    }
    platform::Registry& ProfileStore() override { return registry_; }
    bool IsRecordingVoicemail() override { return recording; }
    int32_t GetCallCount() override { return calls; }
    bool HoldsConference() const override { return conference; }
    CommandWorker* Worker() const override { return worker; }
    std::unique_ptr<platform::SpeechRecognizer> MakeRecognizer(
        const std::string& profile) override {
        // Noting the profile text lets a test see both that a recogniser was made and which learnt
        // profile it was given.
        Note("recogniser " + profile);
        // Every recogniser made here shares the one phrase script, so a test keeps speaking
        // through the same handle after the engine is ended and started again.
        return std::make_unique<platform::ScriptedRecognizer>(phrases, PackedGrammar());
    }
    std::string VoiceGrammar() const override { return PackedGrammar(); }
    // The user says the first `answered` phrases the training asks for, in order.
    uint32_t RunTrainingWindow(void* /*parent*/, const std::vector<std::string>& asked,
                               platform::SpeechRecognizer& recognizer) override {
        // The phrases are queued before the training runs, because this thread is busy inside the
        // training until it ends. With answered at 8 and ten phrases asked, the first eight are
        // said and the last two stay unsaid.
        Note("training " + std::to_string(asked.size()));
        for (size_t i = 0; i < asked.size() && i < answered; ++i) {
            phrases->Say(asked[i]);
        }
        return platform::RunVoiceTrainingWithoutWindow(asked, recognizer, 200);
    }
    std::unique_ptr<platform::Speech> MakePromptVoice() override {
        return std::make_unique<platform::RecordingSpeech>(spoken);
    }

    std::string user = "u1";
    size_t answered = 0;
    // The three busy states are atomic so that the test thread can change them while another
    // thread reads them through the host.
    std::atomic<bool> recording{false};
    std::atomic<int32_t> calls{0};
    std::atomic<bool> conference{false};
    CommandWorker* worker = nullptr;
    std::shared_ptr<platform::ScriptedPhrases> phrases =
        std::make_shared<platform::ScriptedPhrases>();
    // Each prompt voice writes into this same list, so the texts add up over restarts and can
    // still be read once a voice is gone.
    std::shared_ptr<platform::SpokenTexts> spoken = std::make_shared<platform::SpokenTexts>();

private:
    std::string DescribeEvent(const CoreEvent& event) const override {
        // The cast is to a reference, so an event of another type throws std::bad_cast and is not
        // written down as a call.
        return "call " + dynamic_cast<const VoiceCallEvent&>(event).number;
    }

    platform::Registry& registry_;
};

class VoiceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host's worker and the dispatcher are set before the thread starts, so that no
        // command can reach a half-prepared fixture.
        host_.worker = &worker_;
        worker_.SetDispatcher(this, &VoiceCommandsTest::Dispatch);
        ASSERT_TRUE(worker_.Start());
    }
    void TearDown() override {
        // The engine ends while the worker still runs, so results it posts on its way out still
        // have a running queue to go to.
        commands_.Destroy();
        worker_.Stop();
    }

    // Runs for each command the worker takes and hands it to the matching method of commands_;
    // other command types are dropped. The command is owned here and freed on return. The count
    // goes up only after OnPauseResume has returned, so a test woken by it sees the finished
    // effect and not a pause still under way.
    static void Dispatch(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<VoiceCommandsTest*>(context);
        if (auto* result = dynamic_cast<VoiceResultCommand*>(command.get())) {
            self->commands_.OnCommand(*result);
        } else if (auto* pause = dynamic_cast<VoicePauseResumeCommand*>(command.get())) {
            self->commands_.OnPauseResume(*pause);
            std::lock_guard lock(self->handled_lock_);
            ++self->pauses_handled_;
            self->handled_.notify_all();
        }
    }

    // Stores a learnt profile directly, without a training run, because Start does nothing for an
    // untrained user. The text comes back in the journal as "recogniser learnt".
    void Train() { ASSERT_TRUE(commands_.SaveTraining(36, "learnt")); }

    // Says each phrase once the one before it was handled.
    void Say(const std::vector<std::string>& phrases) {
        for (const std::string& words : phrases) {
            host_.phrases->Say(words);
            // A handled phrase only means the engine is done with it; its result may still be
            // queued for the worker, which is why tests wait for reports separately. A failed
            // assertion here leaves this helper, not the calling test.
            ASSERT_TRUE(host_.phrases->WaitUntilHandled(kBound)) << words;
        }
    }

    // Queues a pause (false) or resume (true) for the call code and waits until it was handled.
    void CallStep(bool resume) {
        // The count is read before the command is posted. Read afterwards, it could already
        // include this command, and the wait would look for one more that never comes. The
        // predicate also covers a notification sent before the wait begins.
        std::unique_lock lock(handled_lock_);
        const int before = pauses_handled_;
        lock.unlock();
        resume ? commands_.PostResume() : commands_.PostPauseForCall();
        lock.lock();
        ASSERT_TRUE(handled_.wait_for(lock, std::chrono::milliseconds(kBound),
                                      [&] { return pauses_handled_ > before; }));
    }

    testing::TempFolder folder_;
    platform::FileRegistry registry_{folder_.Path() / "registry"};
    // Members are built in the order declared, and this order matters: the folder before the
    // registry inside it, the registry before the host that refers to it, and host_ bound before
    // commands_ takes the pointer. After that made_host_ is null, and host_ is valid only while
    // commands_ keeps the host.
    std::unique_ptr<VoiceHost> made_host_ = std::make_unique<VoiceHost>(registry_);
    VoiceHost& host_ = *made_host_;
    CommandWorker worker_;
    VoiceCommands commands_{std::move(made_host_)};
    std::mutex handled_lock_;
    std::condition_variable handled_;
    int pauses_handled_ = 0;
};

TEST_F(VoiceCommandsTest, WithoutATrainedProfileNothingStarts) {
    EXPECT_FALSE(commands_.IsProfileTrained());
    commands_.Start();
    EXPECT_FALSE(commands_.IsListening());
    // An empty journal also shows that no recogniser was made, not only that none is listening.
    EXPECT_TRUE(host_.Journal().empty());
}

TEST_F(VoiceCommandsTest, StartListensWithTheLearntProfileAndReportsIt) {
    Train();
    EXPECT_TRUE(commands_.IsProfileTrained());
    commands_.Start();
    EXPECT_TRUE(commands_.IsListening());
    // The journal is read without a wait, so both lines must be there when Start returns. In
    // "report 1 1 126" the second figure is 1 for listening on; pausing reports 0 there.
    EXPECT_EQ(host_.Journal(), (std::vector<std::string>{"recogniser learnt", "report 1 1 126"}));
}

TEST_F(VoiceCommandsTest, NothingStartsDuringACallAConferenceOrARecording) {
    Train();
    // Each flag is cleared before the next is set, so every case blocks the start by itself. The
    // call count is a number, not a flag, and is tried after the loop.
    const struct {
        const char* what;
        std::atomic<bool>* flag;
    } busy[] = {{"recording", &host_.recording}, {"conference", &host_.conference}};
    for (const auto& b : busy) {
        *b.flag = true;
        commands_.Start();
        EXPECT_FALSE(commands_.IsListening()) << b.what;
        *b.flag = false;
    }
    host_.calls = 1;
    commands_.Start();
    EXPECT_FALSE(commands_.IsListening());
    EXPECT_TRUE(host_.Journal().empty());
}

TEST_F(VoiceCommandsTest, AConfirmedCommandReachesTheMainWindowAndANumberIsCalled) {
    Train();
    commands_.Start();
    Say({"Please open address book", "yes"});
    EXPECT_TRUE(host_.WaitFor("report 1 1514 115"));
    Say({"dial", "zero", "oh", "one", "two", "three", "four", "five", "six", "seven", "eight",
         "nine", "go", "yes"});
    EXPECT_TRUE(host_.WaitFor("call 00123456789"));
    // A number without digits calls no one.
    Say({"dial", "yes", "finish video", "yes"});
    // This report also serves as a marker: the worker gets the results of "dial", "yes" before it,
    // so once it has arrived an empty call would already be in the journal.
    EXPECT_TRUE(host_.WaitFor("report 1 1531 115"));
    for (const std::string& line : host_.Journal()) {
        EXPECT_NE(line, "call ") << "an empty number was called";
    }
}

TEST_F(VoiceCommandsTest, DisableStopsListeningUntilStartedAgain) {
    Train();
    commands_.Start();
    Say({"disable", "yes"});
    EXPECT_TRUE(host_.WaitFor("report 1 0 126"));
    EXPECT_FALSE(commands_.IsListening());
    EXPECT_EQ(host_.spoken->Texts(),
              (std::vector<std::string>{"Did you mean", "disable", "Executing the command"}));
    // Paused, the engine hears nothing.
    Say({"address book"});
    EXPECT_EQ(host_.spoken->Texts().size(), 3u);

    // The first Start left the same report in the journal. Searching from this position makes the
    // wait look for the new one.
    const size_t before = host_.Journal().size();
    commands_.Start();
    EXPECT_TRUE(commands_.IsListening());
    EXPECT_TRUE(host_.WaitFor("report 1 1 126", before));
    Say({"address book"});
    EXPECT_EQ(host_.spoken->Texts().back(), "address book");
}

TEST_F(VoiceCommandsTest, ResetPausesAndStartsAgainWithoutConfirmation) {
    Train();
    commands_.Start();
    const size_t before = host_.Journal().size();
    Say({"reset"});
    ASSERT_TRUE(host_.WaitFor("report 1 1 126", before));
    const std::vector<std::string> lines = host_.Journal();
    // The new lines must be exactly off, then on. No "recogniser" line stands between them, so the
    // restart goes on with the recogniser it had.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(before), lines.end()),
              (std::vector<std::string>{"report 1 0 126", "report 1 1 126"}));
    EXPECT_TRUE(commands_.IsListening());
    EXPECT_TRUE(host_.spoken->Texts().empty());
}

// Calls pause and resume the listening through the worker; a pause remembers whether it was on.
TEST_F(VoiceCommandsTest, PausesForCallsRestoreOnlyWhatWasOn) {
    // In the second case the second pause finds listening already off and remembers that, so the
    // one resume starts nothing. In the last case the extra resume finds nothing left to restore
    // and listening stays on.
    const struct {
        const char* name;
        bool listening_before;
        std::vector<bool> steps;  // false pause, true resume
        bool listening_after;
    } cases[] = {
        {"pause then resume", true, {false, true}, true},
        {"two pauses then one resume", true, {false, false, true}, false},
        {"off before the pause", false, {false, true}, false},
        {"resume without a pause", false, {true}, false},
        {"a second resume", true, {false, true, false, true, true}, true},
    };
    Train();
    for (const auto& c : cases) {
        commands_.Destroy();
        if (c.listening_before) {
            commands_.Start();
        }
        for (bool resume : c.steps) {
            CallStep(resume);
        }
        EXPECT_EQ(commands_.IsListening(), c.listening_after) << c.name;
    }
}

TEST_F(VoiceCommandsTest, AResumeRefusesWhileACallRemains) {
    Train();
    commands_.Start();
    CallStep(false);
    // The call appears after the pause, so it is the resume that has to notice it, although
    // listening was on before.
    host_.calls = 1;
    CallStep(true);
    EXPECT_FALSE(commands_.IsListening());
}

// The training asks for ten phrases and trains the user when it heard three in four of them.
TEST_F(VoiceCommandsTest, TrainingTrainsWhenItHeardEnoughPhrases) {
    EXPECT_EQ(commands_.TrainingPhrases(),
              (std::vector<std::string>{"address book", "settings", "check voicemail", "yes", "no",
                                        "dial", "go", "reset", "one", "zero"}));
    // Three in four of ten is 7.5, so seven phrases are too few and eight are enough.
    const struct {
        size_t answered;
        bool trained;
    } cases[] = {{0, false}, {7, false}, {8, true}, {10, true}};
    for (const auto& c : cases) {
        // A fresh user for each case: otherwise the profile trained with eight phrases would
        // already satisfy the check for ten.
        host_.user = "user" + std::to_string(c.answered);
        host_.answered = c.answered;
        EXPECT_EQ(commands_.RunTraining(nullptr), c.trained) << c.answered;
        EXPECT_EQ(commands_.IsProfileTrained(), c.trained) << c.answered;
    }
}

TEST_F(VoiceCommandsTest, TrainingPausesListening) {
    Train();
    commands_.Start();
    host_.answered = 10;
    EXPECT_TRUE(commands_.RunTraining(nullptr));
    EXPECT_FALSE(commands_.IsListening());
    EXPECT_TRUE(host_.WaitFor("report 1 0 126"));
    // Nothing the user read to the training was taken for a command.
    EXPECT_TRUE(host_.spoken->Texts().empty());
}

// Sign-out ends the engine's thread, also while it is paused.
TEST_F(VoiceCommandsTest, DestroyEndsAPausedEngine) {
    Train();
    commands_.Start();
    commands_.Pause();
    // TearDown calls Destroy once more, so it has to accept an engine that has already ended.
    commands_.Destroy();
    EXPECT_FALSE(commands_.IsListening());
}

}  // namespace
}  // namespace torvex
