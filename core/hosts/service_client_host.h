#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/hosts/hub_host.h"
#include "service/service_client.h"

namespace torvex {

// What the service client asks of the hub: the configuration texts, the user's presence and
// telephone account, and the look-ups its forms need.
class ServiceClientHost final : public ServiceClient::Host, public HubHost {
public:
    using HubHost::HubHost;

    std::string ConfigurationText(std::string_view name) const override;
    bool IsProfileHidden() const override;
    uint32_t OwnPresence() const override;
    std::string TelephoneAccount() const override;
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool lock) override;
    bool HasContact(std::string_view cid) override;
    std::string ReceivedRequestLogin(std::string_view rid) override;
    std::optional<std::string> FindGroupId(std::string_view name) override;
};

}  // namespace torvex
