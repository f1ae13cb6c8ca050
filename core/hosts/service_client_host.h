#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/hosts/hub_host.h"
#include "service/service_client.h"

namespace torvex {

class CallTable;

// What the service client asks of the hub: the configuration texts, the user's presence and
// telephone account, the look-ups its forms need, the session's requests and its end, and the
// work some answers do beside their readers.
class ServiceClientHost final : public ServiceClient::Host, public HubHost {
public:
    // calls ends the call log's fetch.
    ServiceClientHost(AppCore& hub, HttpRequestRegistry& requests, CallTable& calls)
        : HubHost(hub, requests), calls_(calls) {}

    std::string ConfigurationText(std::string_view name) const override;
    bool IsProfileHidden() const override;
    uint32_t OwnPresence() const override;
    std::string TelephoneAccount() const override;
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool lock) override;
    bool HasContact(std::string_view cid) override;
    std::string ReceivedRequestLogin(std::string_view rid) override;
    std::optional<std::string> FindGroupId(std::string_view name) override;
    HttpRequestRegistry& Requests() override { return requests_; }
    void ResetSession() override;
    void ConfirmPresence(uint32_t presence) override;
    void EndCallLogFetch() override;

private:
    CallTable& calls_;
};

}  // namespace torvex
