#include <mutex>

#include "calls/voice_command_engine.h"
#include "core/app_core.h"

namespace torvex {

void AppCore::ResetVideoSession(uint8_t /*window_closed*/) {
    // TODO(scaffold): the video code clears its own state here with its own issue.
    video_session_ = VideoSessionState{};
}

VideoSessionState AppCore::CopyVideoSession() const {
    // TODO(scaffold): the video code decides which lock guards its record with its own issue.
    return video_session_;
}

void AppCore::EndAllCalls() {
    // TODO(scaffold): each call's media and recording end here with the calls' own issue.
    std::lock_guard lock(calls_lock_);
    calls_.clear();
}

void AppCore::EndCallsWithContact(const std::string& /*contact_id*/) {
    // TODO(scaffold): the calls' own issue ends each call with the contact here.
}

void AppCore::StopVoicemailRecording() {
    // TODO(scaffold): no voicemail can be recorded before the voicemail code exists.
}

void AppCore::DestroyVoiceCommands() {
    if (voice_commands_) {
        voice_commands_->Stop();
        voice_commands_.reset();
    }
    voice_commands_listening_ = 0;
}

void AppCore::RenameCallParty(const std::string& /*name*/, const std::string& /*cid*/) {
    // TODO(scaffold): the calls' own issue tells each call with the contact its new name here.
}

}  // namespace torvex
