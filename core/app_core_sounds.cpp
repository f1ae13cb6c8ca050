// What the sound bank asks of the core, and the sound a peer message names.

#include "core/app_core.h"

namespace torvex {

std::string AppCore::RingToneListFile() const {
    std::string user_key;
    GetUserKeyName(user_key);
    return data_folder_ + "/rngt/" + user_key;
}

void AppCore::PlaySoundEntry(int32_t sound_id) {
    sounds_.PlaySoundEntry(sound_id);
}

}  // namespace torvex
