#include "tests/support/weather_core_fixture.h"

#include <chrono>

#include "service/http_request_registry.h"
#include "service/web_response_command.h"
#include "tests/support/app_core_probe.h"

namespace torvex::test {

void WeatherCoreFixture::StartCore(const std::string& base_url, const std::string& path) {
    ConfigurationTexts texts;
    ASSERT_TRUE(texts.SetKey("weather test key"));
    ASSERT_TRUE(texts.SetPlain(kConfigWeatherBase, base_url));
    ASSERT_TRUE(texts.SetPlain(kConfigWeatherPath, path));
    core.SetConfigurationTexts(texts);
    core.SetEventSink(this, &WeatherCoreFixture::Keep);

    StunResult nat;
    nat.mapped_address = "203.0.113.5";
    nat.nat_type = 0;
    env.nat_answers = {nat};
    int32_t error = 0;
    ASSERT_TRUE(core.Initialise("alice", error));
    core.Worker()->SetDispatcher(this, &WeatherCoreFixture::Dispatch);
}

void WeatherCoreFixture::TearDown() {
    // As at sign-out: the worker ends before the session's engines and registry go, so that no
    // handler still runs on them.
    core.StopCommandWorker();
    core.Reset();
}

std::vector<ShownWeather> WeatherCoreFixture::WaitForShown(std::size_t count) {
    std::unique_lock lock(mutex);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return shown_.size() >= count; });
    return shown_;
}

void WeatherCoreFixture::Keep(void* context, std::unique_ptr<CoreEvent> event) {
    auto* self = static_cast<WeatherCoreFixture*>(context);
    auto* weather = dynamic_cast<WeatherEvent*>(event.get());
    ASSERT_NE(weather, nullptr);
    std::lock_guard lock(self->mutex);
    self->shown_.push_back(
        {weather->ok != 0, weather->fahrenheit, weather->celsius, weather->station});
    self->changed_.notify_all();
}

void WeatherCoreFixture::Dispatch(void* context, std::unique_ptr<CoreCommand> command) {
    auto* self = static_cast<WeatherCoreFixture*>(context);
    auto* response = dynamic_cast<WebResponseCommand*>(command.get());
    HttpRequestRegistry* requests = AppCoreProbe::Requests(self->core);
    HttpRequest* request = response && requests ? requests->Find(*response) : nullptr;
    if (request == nullptr) {
        return;
    }
    request->UnwrapResponse();
    const std::string answer = request->GetResponse();
    requests->Remove(request);
    // The event this shows may end the test at once: nothing of the request is used after it.
    self->core.ParseWeatherResponse(answer);
}

}  // namespace torvex::test
