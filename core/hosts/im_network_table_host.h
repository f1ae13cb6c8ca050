#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/event_outlet.h"
#include "core/hosts/hub_host.h"
#include "im/im_network_table.h"

namespace torvex {

class SoundBank;

// What the IM-network table asks of the hub: the worker, the remembered accounts, whether the
// user interface takes events, the sound bank's player and the program's files.
class ImNetworkTableHost final : public ImNetworkTable::Host, public HubHost {
public:
    // events says whether the user interface takes events now.
    ImNetworkTableHost(AppCore& hub, HttpRequestRegistry& requests, SoundBank& sounds,
                       const EventOutlet& events)
        : HubHost(hub, requests), sounds_(sounds), events_(events) {}

    CommandWorker* Worker() const override;
    void RememberedImAccount(std::string_view code, std::string& login,
                             std::string& password) override;
    void RememberImAccount(std::string_view code, std::string_view value) override;
    bool TakesEvents() override { return events_.TakesEvents(); }
    AudioPlayer* Player() override;
    std::string ImPluginFolder() const override;
    std::string NudgeSoundPath() const override;

private:
    SoundBank& sounds_;
    const EventOutlet& events_;
};

}  // namespace torvex
