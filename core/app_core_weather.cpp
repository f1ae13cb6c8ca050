// What the weather desk asks of the core, and the requests the core's desks share.

#include "core/app_core.h"
#include "core/commands/timer_service.h"
#include "core/web_answer_table.h"
#include "service/http_request_registry.h"

namespace torvex {

void RegisterWeatherAnswerReaders(WebAnswerTable& table) {
    table.Register(WEB_GET_WEATHER, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        core.ParseWeatherResponse(answer.text);
        return true;
    });
}

std::string AppCore::ChosenWeatherStation() const {
    return settings_.Slot(SettingSlot::kWeatherStation);
}

std::string AppCore::WeatherSource() const {
    return configuration_.Plain(kConfigWeatherBase) + configuration_.Plain(kConfigWeatherPath);
}

void AppCore::ArmWeatherTimer() {
    ArmTimer(kTimerWeather, kWeatherPeriodMs);
}

bool AppCore::StartRequest(WebRequestSpec spec) {
    return requests_ && worker_ && StartWebRequest(*requests_, *worker_, std::move(spec));
}

void AppCore::Deliver(std::unique_ptr<CoreEvent> event) {
    DeliverEvent([&event] { return std::move(event); });
}

}  // namespace torvex
