#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/hosts/hub_host.h"
#include "im/im_network_table.h"

namespace torvex {

class SoundBank;

// What the IM-network table asks of the hub: the worker, the remembered accounts, whether the
// user interface takes events, the sound bank's player and the program's files.
class ImNetworkTableHost final : public ImNetworkTable::Host, public HubHost {
public:
    // takes_events says whether the user interface takes events now.
    ImNetworkTableHost(AppCore& hub, const std::unique_ptr<HttpRequestRegistry>& requests,
                       SoundBank& sounds, std::function<bool()> takes_events)
        : HubHost(hub, requests), sounds_(sounds), takes_events_(std::move(takes_events)) {}

    CommandWorker* Worker() const override;
    void RememberedImAccount(std::string_view code, std::string& login,
                             std::string& password) override;
    void RememberImAccount(std::string_view code, std::string_view value) override;
    bool TakesEvents() override { return takes_events_(); }
    AudioPlayer* Player() override;
    std::string ImPluginFolder() const override;
    std::string NudgeSoundPath() const override;

private:
    SoundBank& sounds_;
    std::function<bool()> takes_events_;
};

}  // namespace torvex
