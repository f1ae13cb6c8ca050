#include <sys/file.h>
#include <sys/syscall.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/traced_program.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

// The program's own single-instance lock: an exclusive lock that does not wait.
bool TookInstanceLock(const test::SyscallReturn& call, int64_t result) {
    return call.number == SYS_flock && call.args[1] == (LOCK_EX | LOCK_NB) && call.value == result;
}

// Both copies run as this test runs: on its display when it has one (under xvfb-run), else
// without one, and with their settings in a folder of their own.
TEST(AppProgramTest, ASecondStartEndsAtOnceSilentlyWhileTheFirstRuns) {
    testing::TempFolder home;
    const std::string home_entry = "TORVEX_HOME=" + home.Path().string();

    test::TracedProgram first(TORVEX_PROGRAM, test::EnvironmentWith({home_entry}));
    if (!first.Started()) {
        GTEST_SKIP() << "programs cannot be traced here";
    }
    ASSERT_TRUE(first.RunUntilReturn([](auto& call) { return TookInstanceLock(call, 0); }))
        << "the first copy took no instance lock";

    // The first copy is held right after taking its lock. The second is followed to its end,
    // which LeakSanitizer cannot check under a tracer.
    test::TracedProgram second(TORVEX_PROGRAM,
                               test::EnvironmentWith({home_entry, "ASAN_OPTIONS=detect_leaks=0"}));
    ASSERT_TRUE(second.Started());
    // A window needs a connection to the display, and a message would be written somewhere:
    // the second copy does neither, before or after finding the lock held.
    std::vector<std::string> seen;
    EXPECT_FALSE(second.RunUntilReturn([&](auto& call) {
        if (TookInstanceLock(call, -EWOULDBLOCK))
            seen.push_back("lock held elsewhere");
        if (call.number == SYS_connect)
            seen.push_back("connect");
        if (call.number == SYS_write && call.args[0] == 2)
            seen.push_back("message");
        return false;
    }));
    EXPECT_THAT(seen, ElementsAre("lock held elsewhere"));
    EXPECT_EQ(second.Finish(), 0);

    // The first copy was not disturbed: it goes on running, until its user ends it (here the
    // test does).
    EXPECT_TRUE(first.RunUntilReturn([](auto&) { return true; }));
}

}  // namespace
}  // namespace torvex
