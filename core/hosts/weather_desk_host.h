#pragma once

#include <memory>
#include <string>

#include "core/hosts/hub_host.h"
#include "services/weather_desk.h"

namespace torvex {

// What the weather desk asks of the hub: the user's station, the report's address and the
// hourly timer.
class WeatherDeskHost final : public WeatherDesk::Host, public HubHost {
public:
    using HubHost::HubHost;

    std::string ChosenWeatherStation() const override;
    std::string WeatherSource() const override;
    void ArmWeatherTimer() override;
};

}  // namespace torvex
