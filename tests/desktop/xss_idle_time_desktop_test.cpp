/*
 * Moves the pointer on a live display, lets the reported idle time grow, then moves it again and
 * expects a smaller reading.
 */
#include "platform/desktop/xss_idle_time.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/desktop_test_environment.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

TEST(XssIdleTimeTest, InputStartsTheIdleTimeOver) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display to ask";
    }
    // Without input the reading only grows, so waiting for 500 ms leaves room for a later one, say
    // 40 ms, to prove the restart.
    platform::XssIdleTime idle;
    ASSERT_TRUE(driver::MovePointer({100, 100}));
    ASSERT_TRUE(driver::RunUntil([&] { return idle.SinceLastInput() >= 500ms; }, 20s));
    const std::chrono::milliseconds before = idle.SinceLastInput();
    ASSERT_TRUE(driver::MovePointer({300, 300}));
    driver::Settle();
    EXPECT_LT(idle.SinceLastInput(), before);
}

}  // namespace
}  // namespace torvex
