// What the call table and the voice-mail box ask of the core, and the end of the voice commands.

#include "calls/voice_command_engine.h"
#include "core/app_core.h"

namespace torvex {

MediaManager* AppCore::Media() const {
    return media_manager_.get();
}

void AppCore::AnnounceVoicemail(const std::string& aid, const std::string& id,
                                const std::string& time, const std::string& subject) {
    if (own_profile_.hidden == 0) {
        NotifyPeerVoicemail(aid, id, time, subject);
    }
}

void AppCore::DestroyVoiceCommands() {
    if (voice_commands_) {
        voice_commands_->Stop();
        voice_commands_.reset();
    }
    voice_commands_listening_ = 0;
}

}  // namespace torvex
