// The weather answer's reader.

#include "core/app_core.h"
#include "core/web_answer_table.h"

namespace torvex {

void RegisterWeatherAnswerReaders(WebAnswerTable& table, AppCore& core) {
    table.Register(WEB_GET_WEATHER, [&core](const WebAnswer& answer, int32_t&) {
        core.ParseWeatherResponse(answer.text);
        return true;
    });
}

}  // namespace torvex
