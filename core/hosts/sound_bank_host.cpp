/*
 * Reads settings and the ring-tone list's file name from the hub on demand, keeping no copy.
 */
#include "core/hosts/sound_bank_host.h"

#include "core/app_core.h"

namespace torvex {

std::string SoundBankHost::Setting(SettingSlot slot) const {
    return hub_.GetSettings().Slot(slot);
}

std::string SoundBankHost::RingToneListFile() const {
    return hub_.RingToneListFile();
}

}  // namespace torvex
