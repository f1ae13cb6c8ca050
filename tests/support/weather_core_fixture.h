#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "tests/support/fake_core_environment.h"

namespace torvex::test {

// What the user interface got, in order.
struct ShownWeather {
    bool ok;
    int32_t fahrenheit;
    int32_t celsius;
    std::string station;
};

// A signed-in core whose weather answers come from the source StartCore names, read by the
// program's own answer dispatch.
class WeatherCoreFixture : public ::testing::Test {
protected:
    // Fatal failures end the caller's set-up (check HasFatalFailure).
    void StartCore(const std::string& base_url, const std::string& path);
    void TearDown() override;

    // Waits, bounded, until the user interface has been shown `count` events.
    std::vector<ShownWeather> WaitForShown(std::size_t count);

    FakeCoreEnvironment env;
    AppCore core{env};
    // Guards `shown` and what a test's source serves.
    std::mutex mutex;

private:
    static void Keep(void* context, std::unique_ptr<CoreEvent> event);

    std::condition_variable changed_;
    std::vector<ShownWeather> shown_;
};

}  // namespace torvex::test
