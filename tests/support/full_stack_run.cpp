#include "tests/support/full_stack_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/sip_child_process.h"
#include "tests/support/test_artifacts.h"

namespace torvex::test {

bool InFullStackRun(const std::string& variable) {
    return std::getenv(variable.c_str()) != nullptr;
}

void RunWithFullStacks(const std::string& variable, const std::string& filter,
                       const std::string& log_name, std::chrono::seconds bound) {
    using namespace std::chrono_literals;
    const std::string log = ArtifactPath(log_name).string();
    ChildProcess run;
    ASSERT_TRUE(run.Start(
        {"/usr/bin/env", variable + "=1", "ASAN_OPTIONS=fast_unwind_on_malloc=0",
         std::string("LSAN_OPTIONS=suppressions=") + TORVEX_FIXTURES_DIR +
             "/sanitizers/lsan_suppressions.txt",
         std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + filter},
        log));
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!run.HasEnded() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    if (!run.HasEnded()) {
        run.Stop();
        FAIL() << "the run did not end; its output is in " << log;
    }
    std::ifstream output(log);
    const std::string text((std::istreambuf_iterator<char>(output)), {});
    EXPECT_TRUE(WIFEXITED(run.ExitStatus()) && WEXITSTATUS(run.ExitStatus()) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
}

}  // namespace torvex::test
