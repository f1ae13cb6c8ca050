// What the voice commands ask of the core.

#include <string>

#include "core/app_core.h"
#include "core/foundation/resource_helpers.h"

namespace torvex {

std::string AppCore::VoiceProfileKey() const {
    if (own_profile_.login_id.empty()) {
        return {};
    }
    std::string user_key;
    GetUserKeyName(user_key);
    return registry_root_ + "\\" + user_key + "\\VoiceProfile";
}

platform::Registry& AppCore::ProfileStore() {
    return environment_.SettingsStore();
}

std::string AppCore::VoiceGrammar() const {
    std::string grammar;
    LoadResourceText(grammar, static_cast<uint16_t>(grammar_resource_id_), "GRAMMAR");
    return grammar;
}

std::unique_ptr<platform::SpeechRecognizer> AppCore::MakeRecognizer(const std::string& profile) {
    const std::string grammar = VoiceGrammar();
    if (grammar.empty()) {
        return nullptr;
    }
    return environment_.MakeSpeechRecognizer(grammar, profile, registry_root_);
}

uint32_t AppCore::RunTrainingWindow(void* parent, const std::vector<std::string>& phrases,
                                    platform::SpeechRecognizer& recognizer) {
    return environment_.RunVoiceTraining(parent, phrases, recognizer);
}

std::unique_ptr<platform::Speech> AppCore::MakePromptVoice() {
    return environment_.MakeSpeech();
}

void AppCore::RunVoiceTraining(void* parent) {
    voice_commands_.RunTraining(parent);
}

}  // namespace torvex
