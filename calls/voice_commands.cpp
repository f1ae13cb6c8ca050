#include "calls/voice_commands.h"

#include <string>
#include <utility>

#include "calls/call_events.h"
#include "calls/platform_voice.h"
#include "calls/voice_command_commands.h"
#include "calls/voice_command_engine.h"
#include "calls/voice_dialogue.h"
#include "commands/command_table.h"
#include "commands/command_worker.h"
#include "commands/speak_command.h"
#include "foundation/reg_value.h"
#include "platform/command_grammar.h"

namespace torvex {
namespace {

// The profile's values below its key: how many phrases the training heard, and what the
// recogniser learnt of the user.
constexpr const char* kAccuracyValue = "\\Accuracy";
constexpr const char* kProfileValue = "\\Profile";

// The commands the training asks the user to say: some screens, the dialogue's keywords and
// digits.
constexpr int32_t kTrainingCommands[] = {1514, 1524, 1535, 1500, 1501,
                                         1002, 1503, 1600, 1504, 1513};

}  // namespace

VoiceCommands::VoiceCommands(std::unique_ptr<Host> host) : host_(std::move(host)) {}

VoiceCommands::~VoiceCommands() {
    Destroy();
}

void VoiceCommands::Start() {
    std::lock_guard lock(lock_);
    StartLocked();
}

void VoiceCommands::StartLocked() {
    if (!IsProfileTrained()) {
        return;
    }
    if (host_->IsRecordingVoicemail() || host_->GetCallCount() > 0 || host_->HoldsConference()) {
        return;
    }
    if (!engine_) {
        std::unique_ptr<platform::SpeechRecognizer> recognizer =
            host_->MakeRecognizer(LearntProfile());
        if (!recognizer) {
            return;
        }
        engine_ = std::make_unique<VoiceCommandEngine>(host_->Worker(), std::move(recognizer),
                                                       host_->MakePromptVoice());
        if (!engine_->LoadGrammar()) {
            DestroyLocked();
            return;
        }
    }
    engine_->StartListening();
    listening_ = true;
    host_->ReportResult(true, 1, kStatusReport);
}

void VoiceCommands::Pause() {
    std::lock_guard lock(lock_);
    PauseLocked();
}

void VoiceCommands::PauseLocked() {
    if (!engine_) {
        return;
    }
    engine_->StopListening();
    listening_ = false;
    host_->ReportResult(true, 0, kStatusReport);
}

void VoiceCommands::Destroy() {
    std::lock_guard lock(lock_);
    DestroyLocked();
    // A call of the session that ends no longer resumes anything.
    was_listening_ = false;
    pause_outstanding_ = false;
}

void VoiceCommands::DestroyLocked() {
    if (engine_) {
        engine_->Destroy();
        engine_.reset();
    }
    listening_ = false;
}

void VoiceCommands::Restart() {
    std::lock_guard lock(lock_);
    DestroyLocked();
    StartLocked();
}

bool VoiceCommands::IsListening() const {
    std::lock_guard lock(lock_);
    return listening_;
}

bool VoiceCommands::IsProfileTrained() const {
    const std::string key = host_->VoiceProfileKey();
    return !key.empty() && RegValue(key + kAccuracyValue, host_->ProfileStore()).Exists();
}

std::string VoiceCommands::LearntProfile() const {
    return RegValue(host_->VoiceProfileKey() + kProfileValue, host_->ProfileStore()).ReadString();
}

bool VoiceCommands::SaveTraining(uint32_t phrases_heard, const std::string& profile) {
    const std::string key = host_->VoiceProfileKey();
    if (key.empty()) {
        return false;
    }
    RegValue learnt(key + kProfileValue, host_->ProfileStore());
    RegValue accuracy(key + kAccuracyValue, host_->ProfileStore());
    const std::string count(reinterpret_cast<const char*>(&phrases_heard), sizeof phrases_heard);
    // The profile first: a profile that counts as trained always has what was learnt.
    return learnt.WriteText(profile) && accuracy.Open(true) &&
           accuracy.Set(platform::RegType::kDword, count);
}

std::vector<std::string> VoiceCommands::TrainingPhrases() const {
    const platform::CommandGrammar grammar = platform::CommandGrammar::Read(host_->VoiceGrammar());
    std::vector<std::string> phrases;
    for (const int32_t id : kTrainingCommands) {
        for (const auto& [words, phrase_id] : grammar.Phrases()) {
            if (phrase_id == id) {
                phrases.push_back(words);
                break;
            }
        }
    }
    return phrases;
}

bool VoiceCommands::RunTraining(void* parent) {
    if (host_->VoiceProfileKey().empty()) {
        return false;
    }
    const std::vector<std::string> phrases = TrainingPhrases();
    Pause();
    std::unique_ptr<platform::SpeechRecognizer> recognizer = host_->MakeRecognizer(LearntProfile());
    if (phrases.empty() || !recognizer) {
        return false;
    }
    recognizer->SetActive(true);
    const uint32_t heard = host_->RunTrainingWindow(parent, phrases, *recognizer);
    // Three phrases in four are enough: a recogniser that hears those knows the voice.
    if (heard == 0 || heard * 4 < phrases.size() * 3) {
        return false;
    }
    return SaveTraining(heard, recognizer->LearntProfile());
}

void VoiceCommands::OnCommand(const VoiceResultCommand& command) {
    if (command.id == kVoiceDisabled) {
        Pause();
    } else if (command.id == kVoiceReset) {
        std::lock_guard lock(lock_);
        PauseLocked();
        StartLocked();
    } else if (command.id == kVoiceDialNumber) {
        if (!command.text.empty()) {
            host_->Deliver(std::make_unique<VoiceCallEvent>(command.text));
        }
    } else {
        host_->ReportResult(true, command.id, kCommandReport);
    }
}

void VoiceCommands::OnPauseResume(const VoicePauseResumeCommand& command) {
    std::lock_guard lock(lock_);
    if (!command.resume) {
        was_listening_ = listening_;
        pause_outstanding_ = true;
        PauseLocked();
    } else if (pause_outstanding_) {
        // Calls end in several ways, each resuming: only the first after a pause counts.
        pause_outstanding_ = false;
        if (was_listening_) {
            StartLocked();
        }
    }
}

void VoiceCommands::PostPauseForCall() {
    if (CommandWorker* worker = host_->Worker()) {
        worker->Post(std::make_unique<VoicePauseResumeCommand>(false));
    }
}

void VoiceCommands::PostResume() {
    if (CommandWorker* worker = host_->Worker()) {
        worker->Post(std::make_unique<VoicePauseResumeCommand>(true));
    }
}

void VoiceCommands::RegisterCommands(CommandTable& table) {
    table.Register(CMD_VOICE_COMMAND, *this, &VoiceCommands::OnCommand);
    table.Register(CMD_VOICE_COMMAND_PAUSE, *this, &VoiceCommands::OnPauseResume);
    table.Register(CMD_CREATE_SPEECH, *this, &VoiceCommands::CreateSpeech);
    table.Register(CMD_SPEAK, *this, &VoiceCommands::OnSpeak);
}

void VoiceCommands::CreateSpeech(CoreCommand& /*command*/) {
    std::unique_ptr<TextToSpeech> voice = MakePlatformVoice(host_->MakePromptVoice());
    if (voice == nullptr) {
        return;
    }
    std::lock_guard lock(speech_lock_);
    speech_ = std::move(voice);
}

bool VoiceCommands::HasSpeech() const {
    std::lock_guard lock(speech_lock_);
    return speech_ != nullptr;
}

bool VoiceCommands::Speak(const std::string& text) {
    std::lock_guard lock(speech_lock_);
    return speech_ != nullptr && speech_->Speak(text, 1);
}

void VoiceCommands::PostSpeak(const std::string& text) {
    if (HasSpeech()) {
        host_->Post(std::make_unique<SpeakCommand>(text));
    }
}

void VoiceCommands::OnSpeak(SpeakCommand& command) {
    Speak(command.GetText());
}

void VoiceCommands::ReleaseSpeech() {
    std::unique_ptr<TextToSpeech> voice;
    {
        std::lock_guard lock(speech_lock_);
        voice = std::move(speech_);
    }
    if (voice != nullptr) {
        voice->Release();
    }
}

}  // namespace torvex
