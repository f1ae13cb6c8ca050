// How a copy of the real program ends, signed in, started as from a terminal: Ctrl+C there
// (SIGINT to the program and the helpers it started), the desktop's end (SIGTERM), File > Exit,
// and its main window destroyed by another program. Each signs the
// user out at the service, which shows the user offline, and ends the program by
// itself with exit code 0. A chat window destroyed under the program is forgotten at once: no
// toolkit critical (the copies make them fatal), a new chat opens a window of its own, and Exit
// still signs out.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/chat_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool ShownOnline(const test::LocalServiceProcess& service, const std::string& login) {
    return !service.ControlGet("session?login=" + login).starts_with("0 ");
}

// File > Exit: the File menu's last entry.
void ChooseExit(RunningCopy& copy, const std::string& step) {
    const std::optional<driver::ShownWindow> file = copy.OpenMenuBarEntry(20, step);
    ASSERT_TRUE(file.has_value()) << "the File menu did not open";
    ASSERT_TRUE(driver::Click({file->area.left + 40, file->area.bottom - 16}));
}

// Ends the signed-in copy as `end` does, and checks that the service shows the user offline and
// that the copy ended by itself, cleanly. How soon it does is measured by torvex_soak.
void EndsSignedOut(const test::LocalServiceProcess& service, RunningCopy& copy,
                   const std::string& login, const std::string& how,
                   const std::function<void()>& end) {
    ASSERT_TRUE(ShownOnline(service, login));
    const auto start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(end());
    EXPECT_TRUE(driver::RunUntil([&] { return !ShownOnline(service, login); }, 30s))
        << how << ": still shown online";
    const auto offline =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_TRUE(copy.EndsCleanly(30s)) << how << ": the program did not end cleanly";
    const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("%s: offline at the service after %lld ms, the program ended after %lld ms\n",
                how.c_str(), static_cast<long long>(offline.count()),
                static_cast<long long>(ended.count()));
}

class ProgramEndE2eTest : public ScenarioTest {
protected:
    // Alice, signed in by herself, her main window in place.
    void StartAlice(RunningCopy& alice) {
        alice.MakeCriticalsFatal();
        alice.RememberSignIn("alice", "secret1");
        ASSERT_TRUE(alice.Start());
        ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("MAINTOP", "<b>Online</b>"); }, 60s))
            << alice.Page("MAINVIEW") << "\n"
            << alice.LogTail();
        ASSERT_TRUE(driver::RunUntil([&] { return alice.MainWindow().has_value(); }, 30s));
    }
};

TEST_F(ProgramEndE2eTest, EveryEndingSignsTheUserOutAndEndsTheProgram) {
    struct Ending {
        const char* how;
        std::function<void(RunningCopy&)> end;
    };
    const Ending endings[] = {
        {"Ctrl+C in its terminal", [](RunningCopy& alice) { ASSERT_TRUE(alice.Signal(SIGINT)); }},
        {"SIGTERM", [](RunningCopy& alice) { ASSERT_TRUE(alice.Signal(SIGTERM)); }},
        {"Exit", [](RunningCopy& alice) { ChooseExit(alice, "end_01_file_menu"); }},
        {"main window destroyed",
         [](RunningCopy& alice) {
             const std::optional<driver::ShownWindow> main = alice.MainWindow();
             ASSERT_TRUE(main.has_value());
             ASSERT_TRUE(driver::DestroyWindow(main->id));
         }},
    };
    // Each in a copy of its own, one after another, as the same user on the same machine.
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.how);
        RunningCopy alice(service, 11, "alice", 0);
        alice.RunAsTerminalJob();
        ASSERT_NO_FATAL_FAILURE(StartAlice(alice));
        ASSERT_NO_FATAL_FAILURE(
            EndsSignedOut(service, alice, "alice", ending.how, [&] { ending.end(alice); }));
    }
}

TEST_F(ProgramEndE2eTest, AChatWindowDestroyedUnderTheProgramIsForgotten) {
    alice.MakeCriticalsFatal();
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));

    std::optional<driver::ShownWindow> chat = OpenChatWith(alice, "Bob", 0);
    ASSERT_TRUE(chat.has_value()) << "alice's chat window did not open";
    ASSERT_NO_FATAL_FAILURE(SendLine(alice, *chat, "first", "first"));
    ASSERT_TRUE(driver::DestroyWindow(chat->id));
    // Forgotten: a new chat with bob opens a window of its own, and takes a line.
    chat = OpenChatWith(alice, "Bob", 0);
    ASSERT_TRUE(chat.has_value()) << "no new chat window opened";
    ASSERT_NO_FATAL_FAILURE(SendLine(alice, *chat, "second", "second"));
    KeepChatPicture(*chat, "end_02_after_destroyed");
    ASSERT_NO_FATAL_FAILURE(EndsSignedOut(service, alice, "alice", "Exit after a lost window",
                                          [&] { ChooseExit(alice, "end_03_file_menu"); }));
}

}  // namespace
}  // namespace torvex
