#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/hosts/hub_host.h"
#include "services/feed_desk.h"

namespace torvex {

// What the feed desk asks of the hub: the configuration texts.
class FeedDeskHost final : public FeedDesk::Host, public HubHost {
public:
    using HubHost::HubHost;

    std::string ConfigurationText(std::string_view name) const override;
};

}  // namespace torvex
