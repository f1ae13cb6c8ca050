#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/hosts/hub_host.h"
#include "service/provider_desk.h"

namespace torvex {

class ServiceClient;

// What the provider desk asks of the hub: the contacts and groups, the service's requests, the
// provider agent, which comes and goes with the session, and its timer.
class ProviderDeskHost final : public ProviderDesk::Host, public HubHost {
public:
    ProviderDeskHost(AppCore& hub, HttpRequestRegistry& requests, ServiceClient& service,
                     const std::unique_ptr<ProxyUserAgent>& agent)
        : HubHost(hub, requests), service_(service), agent_(agent) {}

    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool lock) override;
    std::optional<std::string> FindGroupId(std::string_view name) override;
    void SendServiceRequest(WebRequestType type, std::string body) override;
    ProxyUserAgent* ProviderAgent() override { return agent_.get(); }
    void ArmTimer(const char* name, uint32_t period_ms) override;

private:
    ServiceClient& service_;
    const std::unique_ptr<ProxyUserAgent>& agent_;
};

}  // namespace torvex
