// How a copy of the program ended counts in the scenario that started it: a copy that crashed
// fails the scenario even where every step passed, and the failure says how the copy ended.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/ui_driver.h"

#if defined(__SANITIZE_ADDRESS__)
#define TORVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVEX_ADDRESS_SANITIZER 1
#endif
#endif

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

class CopyEndE2eTest : public ScenarioTest {
protected:
    CopyEndE2eTest() : ScenarioTest({.bob = false, .windows = false}) {}
};

TEST_F(CopyEndE2eTest, ACrashedCopyFailsTheScenarioAndSaysHowItEnded) {
    struct Crash {
        int signal;
        const char* told;
    };
    const Crash crashes[] = {
        {SIGABRT, "alice was ended by signal 6"},
    // A fault the sanitizer catches ends the program with its report, and an exit code.
#ifdef TORVEX_ADDRESS_SANITIZER
        {SIGSEGV, "alice left a sanitizer's report"},
#else
        {SIGSEGV, "alice was ended by signal 11"},
#endif
    };
    for (const Crash& crash : crashes) {
        SCOPED_TRACE(crash.told);
        RunningCopy copy(service, 11, "alice", RunningCopy::kNoDisplay);
        ASSERT_TRUE(copy.Start());
        ASSERT_TRUE(
            driver::RunUntil([&] { return copy.Shows("MAINVIEW", "name=\"signin\""); }, 60s))
            << copy.LogTail();
        ASSERT_EQ(kill(copy.Pid(), crash.signal), 0);
        EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(copy.EndsCleanly(30s)), crash.told);
    }
}

}  // namespace
}  // namespace torvex
