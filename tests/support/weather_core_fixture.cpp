#include "tests/support/weather_core_fixture.h"

#include <chrono>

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

}  // namespace torvex::test
