#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/instance_lock.h"
#include "platform/unique_fd.h"
#include "tests/support/scoped_env.h"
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
        if (TookInstanceLock(call, -EWOULDBLOCK)) {
            seen.push_back("lock held elsewhere");
        }
        if (call.number == SYS_connect) {
            seen.push_back("connect");
        }
        if (call.number == SYS_write && call.args[0] == 2) {
            seen.push_back("message");
        }
        return false;
    }));
    EXPECT_THAT(seen, ElementsAre("lock held elsewhere"));
    EXPECT_EQ(second.Finish(), 0);

    // The first copy was not disturbed: it goes on running, until its user ends it (here the
    // test does).
    EXPECT_TRUE(first.RunUntilReturn([](auto&) { return true; }));
}

// The program running by itself, its standard output read by the test.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& environment) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        output_ = platform::UniqueFd(fds[0]);
        platform::UniqueFd write_end(fds[1]);
        std::vector<char*> env;
        for (const std::string& entry : environment) {
            env.push_back(const_cast<char*>(entry.c_str()));
        }
        env.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(write_end.get(), STDOUT_FILENO);
            char* argv[] = {const_cast<char*>(TORVEX_PROGRAM), nullptr};
            ::execve(TORVEX_PROGRAM, argv, env.data());
            ::_exit(127);
        }
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t Pid() const { return pid_; }

    // The first line the program writes, within the bound; empty when none comes.
    std::string FirstLine(std::chrono::milliseconds bound) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{output_.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                return {};
            }
            char buffer[256];
            const ssize_t got = ::read(output_.get(), buffer, sizeof buffer);
            if (got <= 0) {
                return {};
            }
            line.append(buffer, static_cast<size_t>(got));
        }
        return line.substr(0, line.find('\n'));
    }

    // The exit status once the program has ended by itself; nullopt for a death by a signal or
    // no end within the bound.
    std::optional<int> WaitForEnd(std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        if (!WIFEXITED(status)) {
            return std::nullopt;
        }
        return WEXITSTATUS(status);
    }

private:
    platform::UniqueFd output_;
    pid_t pid_ = -1;
};

// True once another process holds the lock file: the program has taken its instance lock, and
// by then it watches the termination signals.
bool HeldElsewhere(const std::filesystem::path& lock) {
    platform::UniqueFd fd(::open(lock.c_str(), O_RDWR | O_CLOEXEC));
    return fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

TEST(AppProgramTest, SigtermEndsTheProgramWithoutAWindowByItsExitPath) {
    testing::TempFolder home;
    RunningProgram program(
        test::EnvironmentWith({"TORVEX_HOME=" + home.Path().string(), "TORVEX_HEADLESS=1"}));
    ASSERT_GT(program.Pid(), 0);
    EXPECT_EQ(program.FirstLine(std::chrono::seconds(60)),
              "torvex runs without a window; press Ctrl+C or send it SIGTERM to end it");
    ASSERT_EQ(::kill(program.Pid(), SIGTERM), 0);
    EXPECT_EQ(program.WaitForEnd(std::chrono::seconds(60)), 0);
}

TEST(AppProgramTest, SigtermEndsTheProgramWithAWindowByItsExitPath) {
    if (!platform::DesktopRequested()) {
        GTEST_SKIP() << "no display";
    }
    testing::TempFolder home;
    testing::ScopedEnv torvex_home("TORVEX_HOME", home.Path().c_str());
    // The desktop's font and script libraries keep memory until the end of the process.
    const std::string suppressions = std::string("LSAN_OPTIONS=suppressions=") +
                                     TORVEX_FIXTURES_DIR + "/sanitizers/lsan_suppressions.txt";
    // Full stacks, so that a suppression can name where a library allocated.
    RunningProgram program(
        test::EnvironmentWith({"TORVEX_HOME=" + home.Path().string(), suppressions,
                               "ASAN_OPTIONS=fast_unwind_on_malloc=0"}));
    ASSERT_GT(program.Pid(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HeldElsewhere(platform::InstanceLockPath())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program took no lock";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(::kill(program.Pid(), SIGTERM), 0);
    EXPECT_EQ(program.WaitForEnd(std::chrono::seconds(60)), 0);
}

TEST(AppProgramTest, ADisplayThatCannotBeOpenedEndsTheProgramWithAFailure) {
    testing::TempFolder home;
    RunningProgram program(test::EnvironmentWith(
        {"TORVEX_HOME=" + home.Path().string(), "DISPLAY=:9999",
         "WAYLAND_DISPLAY=", "TORVEX_HEADLESS=", "ASAN_OPTIONS=detect_leaks=0"}));
    ASSERT_GT(program.Pid(), 0);
    const std::optional<int> status = program.WaitForEnd(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
}

}  // namespace
}  // namespace torvex
