#include "core/app_core.h"

namespace torvex {

void AppCore::ResetWeather() {
    // TODO(scaffold): the weather code frees its own state here with its own issue.
    weather_stations_.clear();
    weather_.reset();
}

void AppCore::RequestWeather() {
    // TODO(scaffold): the weather code asks the service for the station's weather here.
}

}  // namespace torvex
