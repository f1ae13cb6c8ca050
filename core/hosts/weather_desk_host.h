#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/hosts/hub_host.h"
#include "services/weather_desk.h"

namespace torvex {

// What the weather desk asks of the hub: the user's station, the report's address and the
// hourly timer.
class WeatherDeskHost final : public WeatherDesk::Host, public HubHost {
public:
    WeatherDeskHost(AppCore& hub, const std::unique_ptr<HttpRequestRegistry>& requests,
                    TimerArm arm_timer)
        : HubHost(hub, requests), arm_timer_(std::move(arm_timer)) {}

    std::string ChosenWeatherStation() const override;
    std::string WeatherSource() const override;
    void ArmWeatherTimer() override;

private:
    TimerArm arm_timer_;
};

}  // namespace torvex
