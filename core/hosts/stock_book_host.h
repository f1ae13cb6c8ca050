#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/hosts/hub_host.h"
#include "services/stock_book.h"

namespace torvex {

// What the stock book asks of the hub: its timer and the configuration texts.
class StockBookHost final : public StockBook::Host, public HubHost {
public:
    StockBookHost(AppCore& hub, const std::unique_ptr<HttpRequestRegistry>& requests,
                  TimerArm arm_timer)
        : HubHost(hub, requests), arm_timer_(std::move(arm_timer)) {}

    void ArmTimer(const char* name, uint32_t period_ms) override { arm_timer_(name, period_ms); }
    std::string ConfigurationText(std::string_view name) const override;

private:
    TimerArm arm_timer_;
};

}  // namespace torvex
