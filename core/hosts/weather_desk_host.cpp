/*
 * Answers the weather desk from the hub's settings and configuration and arms its timer there.
 */
#include "core/hosts/weather_desk_host.h"

#include "commands/timer_service.h"
#include "core/app_core.h"

namespace torvex {

std::string WeatherDeskHost::ChosenWeatherStation() const {
    return hub_.GetSettings().Slot(SettingSlot::kWeatherStation);
}

std::string WeatherDeskHost::WeatherSource() const {
    const ConfigurationTexts& texts = hub_.Configuration();
    // The two texts are joined with no separator, so they must supply any slash themselves.
    return texts.Plain(kConfigWeatherBase) + texts.Plain(kConfigWeatherPath);
}

void WeatherDeskHost::ArmWeatherTimer() {
    hub_.ArmTimer(kTimerWeather, kWeatherPeriodMs);
}

}  // namespace torvex
