#pragma once

#include <string>

#include "services/sound_bank.h"

namespace torvex {

class AppCore;

// What the sound bank asks of the hub: the user's settings and ring-tone list.
class SoundBankHost final : public SoundBank::Host {
public:
    explicit SoundBankHost(AppCore& hub) : hub_(hub) {}

    std::string Setting(SettingSlot slot) const override;
    std::string RingToneListFile() const override;

private:
    AppCore& hub_;
};

}  // namespace torvex
