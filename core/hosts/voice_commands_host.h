#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calls/voice_commands.h"
#include "core/hosts/hub_host.h"

namespace torvex {

class CoreEnvironment;

// What the voice commands ask of the hub: where the user's profile is kept, whether a call or a
// recording runs, the worker, the grammar, and the recogniser, training window and voice the
// environment makes.
class VoiceCommandsHost final : public VoiceCommands::Host, public HubHost {
public:
    VoiceCommandsHost(AppCore& hub, HttpRequestRegistry& requests, CoreEnvironment& environment)
        : HubHost(hub, requests), environment_(environment) {}

    std::string VoiceProfileKey() const override;
    platform::Registry& ProfileStore() override;
    bool IsRecordingVoicemail() override;
    int32_t GetCallCount() override;
    bool HoldsConference() const override;
    CommandWorker* Worker() const override;
    std::string VoiceGrammar() const override;
    std::unique_ptr<platform::SpeechRecognizer> MakeRecognizer(const std::string& profile) override;
    uint32_t RunTrainingWindow(void* parent, const std::vector<std::string>& phrases,
                               platform::SpeechRecognizer& recognizer) override;
    std::unique_ptr<platform::Speech> MakePromptVoice() override;

private:
    CoreEnvironment& environment_;
};

}  // namespace torvex
