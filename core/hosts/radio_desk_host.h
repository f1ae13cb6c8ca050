#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/hosts/hub_host.h"
#include "services/radio_desk.h"

namespace torvex {

class SoundBank;

// What the radio desk asks of the hub: the configuration texts, the sound bank's player and
// the worker.
class RadioDeskHost final : public RadioDesk::Host, public HubHost {
public:
    RadioDeskHost(AppCore& hub, HttpRequestRegistry& requests, SoundBank& sounds)
        : HubHost(hub, requests), sounds_(sounds) {}

    std::string ConfigurationText(std::string_view name) const override;
    AudioPlayer* Player() override;
    CommandWorker* Worker() const override;

private:
    SoundBank& sounds_;
};

}  // namespace torvex
