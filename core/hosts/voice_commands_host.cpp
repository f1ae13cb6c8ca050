/*
 * Supplies voice control with call state from the hub and with speech objects from the
 * environment. Making a recognizer brings the two together: the grammar is loaded from a resource
 * the hub names, then given to the environment with the profile and the registry root.
 */
#include "core/hosts/voice_commands_host.h"

#include "core/app_core.h"
#include "foundation/resource_helpers.h"

namespace torvex {

std::string VoiceCommandsHost::VoiceProfileKey() const {
    // Profiles are kept per user, so without a login there is no key and the result is empty.
    // Otherwise a root R and a user key U give R\U\VoiceProfile.
    if (hub_.OwnProfile().login_id.empty()) {
        return {};
    }
    std::string user_key;
    hub_.GetUserKeyName(user_key);
    return hub_.RegistryRoot() + "\\" + user_key + "\\VoiceProfile";
}

platform::Registry& VoiceCommandsHost::ProfileStore() {
    return environment_.SettingsStore();
}

bool VoiceCommandsHost::IsRecordingVoicemail() {
    return hub_.IsRecordingVoicemail();
}

int32_t VoiceCommandsHost::GetCallCount() {
    return hub_.GetCallCount();
}

bool VoiceCommandsHost::HoldsConference() const {
    return hub_.HoldsConference();
}

CommandWorker* VoiceCommandsHost::Worker() const {
    return hub_.Worker();
}

std::string VoiceCommandsHost::VoiceGrammar() const {
    std::string grammar;
    LoadResourceText(grammar, static_cast<uint16_t>(hub_.GrammarResourceId()), "GRAMMAR");
    return grammar;
}

std::unique_ptr<platform::SpeechRecognizer> VoiceCommandsHost::MakeRecognizer(
    const std::string& profile) {
    const std::string grammar = VoiceGrammar();
    // An empty grammar ends the attempt before the environment is asked, so callers must be ready
    // for a null recognizer.
    if (grammar.empty()) {
        return nullptr;
    }
    return environment_.MakeSpeechRecognizer(grammar, profile, hub_.RegistryRoot());
}

uint32_t VoiceCommandsHost::RunTrainingWindow(void* parent, const std::vector<std::string>& phrases,
                                              platform::SpeechRecognizer& recognizer) {
    return environment_.RunVoiceTraining(parent, phrases, recognizer);
}

std::unique_ptr<platform::Speech> VoiceCommandsHost::MakePromptVoice() {
    return environment_.MakeSpeech();
}

}  // namespace torvex
