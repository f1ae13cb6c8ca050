#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/hosts/hub_host.h"
#include "services/stock_book.h"

namespace torvex {

// What the stock book asks of the hub: its timer and the configuration texts.
class StockBookHost final : public StockBook::Host, public HubHost {
public:
    using HubHost::HubHost;

    void ArmTimer(const char* name, uint32_t period_ms) override;
    std::string ConfigurationText(std::string_view name) const override;
};

}  // namespace torvex
