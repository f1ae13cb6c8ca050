/*
 * Gives the core's callers the speaker and microphone volume of the media manager. Without a
 * manager the getters return -1 and the setters do nothing.
 */
#include "calls/media_manager.h"
#include "core/app_core.h"

namespace torvex {

int AppCore::GetSpeakerVolume() const {
    return media_manager_ ? media_manager_->SpeakerVolume() : -1;
}

int AppCore::GetMicVolume() const {
    return media_manager_ ? media_manager_->MicVolume() : -1;
}

void AppCore::SetSpeakerVolume(int volume) {
    if (media_manager_) {
        media_manager_->SetSpeakerVolume(volume);
    }
}

void AppCore::SetMicVolume(int volume) {
    if (media_manager_) {
        media_manager_->SetMicVolume(volume);
    }
}

}  // namespace torvex
