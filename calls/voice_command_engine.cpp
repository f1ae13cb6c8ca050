#include "calls/voice_command_engine.h"

#include <chrono>
#include <utility>

#include "calls/voice_command_commands.h"
#include "commands/command_worker.h"
#include "platform/log.h"

namespace torvex {
namespace {

// The longest the thread waits at a time before it looks whether it is to end.
constexpr auto kWaitStep = std::chrono::milliseconds(2000);

}  // namespace

VoiceCommandEngine::VoiceCommandEngine(CommandWorker* queue,
                                       std::unique_ptr<platform::SpeechRecognizer> recognizer,
                                       std::unique_ptr<platform::Speech> voice)
    : ThreadBase("voice commands"),
      queue_(queue),
      recognizer_(std::move(recognizer)),
      voice_(std::move(voice)) {}

VoiceCommandEngine::~VoiceCommandEngine() {
    Destroy();
}

bool VoiceCommandEngine::LoadGrammar() {
    recognizer_->SetActive(true);
    return Start();
}

bool VoiceCommandEngine::StartListening() {
    std::lock_guard lock(resume_lock_);
    if (state_ != State::kPaused) {
        return true;
    }
    recognizer_->SetActive(true);
    state_ = State::kListening;
    resume_.notify_all();
    return true;
}

bool VoiceCommandEngine::StopListening() {
    std::lock_guard lock(resume_lock_);
    recognizer_->SetActive(false);
    state_ = State::kPaused;
    return true;
}

void VoiceCommandEngine::Destroy() {
    {
        std::lock_guard lock(resume_lock_);
        stop_ = true;
        resume_.notify_all();
    }
    recognizer_->Interrupt();
    Shutdown();
    Join();
}

void VoiceCommandEngine::Run() {
    {
        std::lock_guard lock(resume_lock_);
        if (state_ == State::kCreated) {
            state_ = State::kListening;
        }
    }
    while (!IsStopping()) {
        platform::Recognition heard;
        const auto result = recognizer_->Wait(static_cast<uint32_t>(kWaitStep.count()), heard);
        if (result == platform::SpeechRecognizer::WaitResult::kFailed || IsStopping()) {
            return;
        }
        if (result == platform::SpeechRecognizer::WaitResult::kHeard) {
            // Only the grammar's own words are ever heard.
            LogLine("voice commands: heard \"" + heard.text + "\"");
            dialogue_.OnRecognition(heard);
        }
        if (!WaitWhilePaused()) {
            return;
        }
    }
}

bool VoiceCommandEngine::WaitWhilePaused() {
    std::unique_lock lock(resume_lock_);
    if (state_ == State::kPaused) {
        recognizer_->SetActive(false);
    }
    while (!stop_ && state_ == State::kPaused) {
        resume_.wait_for(lock, kWaitStep);
    }
    return !stop_;
}

bool VoiceCommandEngine::Say(const std::string& prompt) {
    const bool spoken = voice_ != nullptr && voice_->SpeakAndWait(prompt);
    // What the microphone took meanwhile was the prompt itself.
    recognizer_->Discard();
    return spoken;
}

void VoiceCommandEngine::PostCommand(int32_t id, const std::string& digits) {
    if (queue_ != nullptr) {
        queue_->Post(std::make_unique<VoiceResultCommand>(id, digits));
    }
}

void VoiceCommandEngine::StopHearing() {
    std::lock_guard lock(resume_lock_);
    state_ = State::kPaused;
}

}  // namespace torvex
