#include "core/app_core.h"

namespace torvex {

// TODO(scaffold): the audio player's sound bank plays the entry once with the sounds' own issue;
// there is no bank to play from yet.
void AppCore::PlaySoundEntry(int32_t /*sound_id*/) {}

// TODO(scaffold): the contact-online sound and the speech come with the sounds' own issue.
void AppCore::PlayContactOnlineSound() {}
void AppCore::Speak(const std::string& /*text*/) {}

}  // namespace torvex
