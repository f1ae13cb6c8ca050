// torvex_soak: two copies of the program, alice and bob, each with a sound server of its own,
// signed in against a local service of their own and driven as their users would, over and over:
// a chat, a call, a file and a desktop share, closing every window after each round. Every
// minute it prints each copy's memory (the PSS of the program and of the helper processes it
// started); at the end the growth since the first round was done, the rounds and the steps that
// failed, and how long each copy took, on Ctrl+C in its terminal (SIGINT to its process group)
// and on SIGTERM, until the service showed its user offline and until it had ended. Needs a
// display (xvfb-run); run by hand:
//
//   torvex_soak [--minutes N] [--only STEP]... [--by-step]
//
// 30 minutes by default; the copies run the build's program. To tell which step holds on to
// memory, --only (chat, call, file or share, given once or more) keeps each round to those steps,
// and --by-step prints each copy's memory after each step too.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/call_steps.h"
#include "tests/e2e/chat_steps.h"
#include "tests/e2e/picker_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"
#include "tools/process_tree.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int minutes = 30;

// The steps of a round, in their order; --only keeps some of them.
const std::vector<std::string> kSteps = {"chat", "call", "file", "share"};
std::vector<std::string> steps = kSteps;
// Each copy's memory is printed after each step as well.
bool by_step = false;

// Where bob's transfer window goes: beside alice's.
constexpr platform::ScreenPoint kOfferPlace{640, 424};
// Where alice's share request goes: below the main windows, off bob's waiting window, which
// opens in the middle of the same screen and of the same size, and would take her clicks when
// it came later.
constexpr platform::ScreenPoint kRequestPlace{600, 760};
// The turns of the mouse wheel that scroll a transfer list by a few screens, at most every two
// seconds: a flood of them would keep the program's loop from anything else.
constexpr int kScrollNotches = 40;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Prints the copies' memory every minute, from its start until it is dropped; keeps the samples.
class MemoryLog {
public:
    MemoryLog(pid_t alice, pid_t bob) : alice_(alice), bob_(bob), thread_([this] { Run(); }) {}
    ~MemoryLog() {
        {
            std::lock_guard lock(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Each copy's memory now.
    std::pair<tools::TreeMemory, tools::TreeMemory> Now() const {
        return {tools::MemoryOfTree(alice_), tools::MemoryOfTree(bob_)};
    }

private:
    void Run() {
        const auto start = Clock::now();
        for (int minute = 0;; ++minute) {
            const tools::TreeMemory alice = tools::MemoryOfTree(alice_);
            const tools::TreeMemory bob = tools::MemoryOfTree(bob_);
            std::printf(
                "minute %2d  alice PSS %6.1f MiB (anon %5.1f; %d processes, %d web)  bob PSS %6.1f "
                "MiB (anon %5.1f; %d processes, %d web)\n",
                minute, alice.pss_mib, alice.anon_pss_mib, alice.processes, alice.web_processes,
                bob.pss_mib, bob.anon_pss_mib, bob.processes, bob.web_processes);
            std::fflush(stdout);
            std::unique_lock lock(lock_);
            if (changed_.wait_until(lock, start + std::chrono::minutes(minute + 1),
                                    [this] { return stop_; })) {
                return;
            }
        }
    }

    const pid_t alice_;
    const pid_t bob_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::thread thread_;
};

// The copy's windows not in `before` that a window manager frames, with a close button: no
// menus, no notices.
std::vector<driver::ShownWindow> NewFramedWindows(const RunningCopy& copy,
                                                  const std::vector<driver::ShownWindow>& before) {
    std::vector<driver::ShownWindow> found;
    for (const driver::ShownWindow& window : copy.Windows()) {
        if (!window.override_redirect && window.area.Width() > 20 &&
            std::none_of(before.begin(), before.end(),
                         [&](const auto& old) { return old.id == window.id; })) {
            found.push_back(window);
        }
    }
    return found;
}

// Closes every window of the copy but its main window, as its user does with their close
// buttons, and waits until they are gone.
void CloseOtherWindows(RunningCopy& copy) {
    const std::optional<driver::ShownWindow> main = copy.MainWindow();
    const std::vector<driver::ShownWindow> kept =
        main ? std::vector<driver::ShownWindow>{*main} : std::vector<driver::ShownWindow>{};
    const auto others = [&] { return NewFramedWindows(copy, kept); };
    for (const driver::ShownWindow& window : others()) {
        driver::CloseWindow(window.id);
    }
    driver::RunUntil([&] { return others().empty(); }, 30s);
}

// Alice writes a line to bob in a chat window; bob's window opens with it.
void Chat(RunningCopy& alice, RunningCopy& bob, int round) {
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    const std::optional<driver::ShownWindow> chat = OpenChatWith(alice, "Bob", 0);
    ASSERT_TRUE(chat.has_value()) << "alice's chat window did not open";
    const std::string line = "Round " + std::to_string(round) + " of the soak";
    ASSERT_NO_FATAL_FAILURE(SendLine(alice, *chat, line, line));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return !NewFramedWindows(bob, bob_before).empty() && bob.Shows("IMTRANSCRIPT", line);
        },
        60s))
        << "bob's chat window did not show the line";
}

// Alice calls bob, who accepts; they talk for a few seconds and bob ends the call.
void Call(RunningCopy& alice, RunningCopy& bob) {
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    ASSERT_NO_FATAL_FAILURE(PlaceCall(alice, "Bob", "soak_call_menu"));
    ASSERT_TRUE(CallWindowOf(alice, alice_before, 0).has_value()) << "no call window of alice's";
    const std::optional<driver::ShownWindow> bob_call = CallWindowOf(bob, bob_before, 1);
    ASSERT_TRUE(bob_call.has_value()) << "no call window of bob's";
    ASSERT_NO_FATAL_FAILURE(Press(bob, kAcceptButton, "In Call With"));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("CALL", "In Call With"); }, 30s));
    std::this_thread::sleep_for(5s);
    ASSERT_NO_FATAL_FAILURE(Press(bob, kEndCallButton, "Ready"));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("CALL", "Ready"); }, 30s));
}

// Whether a file of that name and size is somewhere in the folder.
bool Received(const fs::path& folder, const fs::path& file) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (entry.path().filename() == file.filename() && entry.is_regular_file(error) &&
            entry.file_size(error) == fs::file_size(file, error)) {
            return true;
        }
    }
    return false;
}

// Alice sends bob a file from Activity > Send a File, picking him and the file; bob accepts it in
// his Sent/Received Files window and has it whole.
void SendFile(RunningCopy& alice, RunningCopy& bob, const fs::path& file) {
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    const std::optional<driver::ShownWindow> picker =
        OpenActivityPicker(alice, "Send a File", "Send File to your Contact", "soak_file_menu");
    ASSERT_TRUE(picker.has_value()) << "alice's picker did not open";
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    ASSERT_NO_FATAL_FAILURE(PickEveryOnlineContact(alice, *picker, "soak_file"));
    std::optional<driver::ShownWindow> chooser;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            chooser = alice.NewWindow(alice_before);
            return chooser && chooser->id != picker->id && chooser->area.Width() > 300;
        },
        20s))
        << "alice's file chooser did not open";
    const std::string name = file.filename().string();
    ASSERT_NO_FATAL_FAILURE(alice.ChooseInChooser(
        *chooser, file.string(), [&] { return alice.Shows("FILETRANSFER", name); },
        "soak_file_chooser"));
    // Bob's window, moved off alice's, which opened in the same place.
    std::optional<driver::ShownWindow> offer;
    Clock::time_point scrolled;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::vector<driver::ShownWindow> shown = NewFramedWindows(bob, bob_before);
            if (shown.empty() || !bob.Shows("FILETRANSFER", name) ||
                !bob.Shows("FILETRANSFER", "href=\"AC:")) {
                return false;
            }
            if (shown.front().area.left != kOfferPlace.x ||
                shown.front().area.top != kOfferPlace.y) {
                driver::MoveWindow(shown.front().id, kOfferPlace);
                return false;
            }
            offer = shown.front();
            if (bob.ElementBox("FILETRANSFER", "a[href^=AC:]")) {
                return true;
            }
            // The offer is the list's last row, out of sight below the rows of a few earlier
            // rounds, as bob would find it: unanswered, it would keep alice's transfer waiting,
            // and from her third she is told "Max. File Transfers In Progress" in place of the
            // picker.
            if (Clock::now() - scrolled > 2s) {
                driver::ScrollDown({offer->area.left + 200, offer->area.bottom - 100},
                                   kScrollNotches);
                scrolled = Clock::now();
            }
            return false;
        },
        60s))
        << "bob was offered nothing"
        << (driver::SaveScreenPicture({0, 0, 1280, 1024},
                                      test::ArtifactPath("soak_file_offer_missing.png").string()),
            "");
    ASSERT_TRUE(bob.ClickElement("FILETRANSFER", "a[href^=AC:]", [&] {
        return !bob.Shows("FILETRANSFER", "href=\"AC:");
    })) << "bob could not accept";
    ASSERT_TRUE(driver::RunUntil([&] { return Received(bob.DownloadFolder(), file); }, 120s))
        << "the file did not arrive whole";
    // Alice's window comes back when her send is done, which she learns after bob has the file:
    // the step ends there, or her window would come up in the next step and be taken for its own.
    ASSERT_TRUE(driver::RunUntil(
        [&] { return alice.Shows("FILETRANSFER", "title=\"Open " + name + "\""); }, 60s))
        << "alice's send did not end";
}

// Alice's bar that tells of her shared desktop, along the screen's top.
bool ShowsShareBar(const RunningCopy& copy) {
    for (const driver::ShownWindow& window : copy.Windows()) {
        if (window.area.top < 10 && window.area.Height() < 80) {
            return true;
        }
    }
    return false;
}

// Whether the window is still one of the copy's.
bool StillShown(const RunningCopy& copy, const driver::ShownWindow& window) {
    const std::vector<driver::ShownWindow> shown = copy.Windows();
    return std::any_of(shown.begin(), shown.end(),
                       [&](auto& other) { return other.id == window.id; });
}

// Bob picks alice in the desktop share's picker, which asks her with that one click and closes:
// a click that a busy machine lost is made again while the picker still shows, never on what
// shows where it was.
void AskWithOneClick(RunningCopy& bob, const driver::ShownWindow& picker) {
    ASSERT_TRUE(bob.FindElement("PICKER", "a[href^=C:]", 20s).has_value())
        << "the picker shows no online contact";
    EXPECT_TRUE(driver::SaveScreenPicture(picker.area,
                                          test::ArtifactPath("soak_share_picker.png").string()));
    bool asked = false;
    for (int attempt = 0; attempt < 3 && !asked && StillShown(bob, picker); ++attempt) {
        const std::optional<platform::Rect> contact = bob.ElementBox("PICKER", "a[href^=C:]");
        ASSERT_TRUE(contact.has_value());
        ASSERT_TRUE(driver::Click(
            {(contact->left + contact->right) / 2, (contact->top + contact->bottom) / 2}));
        asked = driver::RunUntil([&] { return !bob.Page("DSWAIT").empty(); }, 20s);
    }
    ASSERT_TRUE(asked || driver::RunUntil([&] { return !bob.Page("DSWAIT").empty(); }, 20s))
        << "bob did not ask";
}

// Bob asks to see alice's desktop from Activity > Desktop Share; she accepts, and bob watches it
// for a few seconds before he closes his viewer, which ends the share.
void Share(RunningCopy& alice, RunningCopy& bob) {
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    const std::optional<driver::ShownWindow> picker =
        OpenActivityPicker(bob, "Desktop Share", "View my Contact's Desktop", "soak_share_menu");
    ASSERT_TRUE(picker.has_value()) << "bob's picker did not open";
    ASSERT_NO_FATAL_FAILURE(AskWithOneClick(bob, *picker));
    const std::optional<driver::ShownWindow> request = alice.NewWindowAt(
        alice_before, kRequestPlace, [&] { return alice.Shows("DSIN", "Bob Baker"); });
    ASSERT_TRUE(request.has_value()) << "alice was asked nothing";
    ASSERT_TRUE(alice.ClickElement("DSIN", "a[href=ACCEPT]", [&] { return ShowsShareBar(alice); }))
        << "alice's desktop is not shared"
        << (driver::SaveScreenPicture({0, 0, 1280, 1024},
                                      test::ArtifactPath("soak_share_not_accepted.png").string()),
            "");
    std::this_thread::sleep_for(5s);
    CloseOtherWindows(bob);
    ASSERT_TRUE(driver::RunUntil([&] { return !ShowsShareBar(alice); }, 30s))
        << "the share did not end with bob's viewer";
}

// How much the copy's memory grew from `first` to `last`.
void PrintGrowth(const char* login, const tools::TreeMemory& first, const tools::TreeMemory& last) {
    std::printf("  %s PSS %.1f -> %.1f MiB (%+.1f %%), anon %.1f -> %.1f MiB (%+.1f %%)\n", login,
                first.pss_mib, last.pss_mib, 100 * (last.pss_mib - first.pss_mib) / first.pss_mib,
                first.anon_pss_mib, last.anon_pss_mib,
                100 * (last.anon_pss_mib - first.anon_pss_mib) / first.anon_pss_mib);
}

// Ends the copy as `how` does and prints how long the service took to show its user offline and
// the copy to end.
void TimeTheEnd(const test::LocalServiceProcess& service, RunningCopy& copy,
                const std::string& login, int signal, const char* how) {
    const auto start = Clock::now();
    ASSERT_TRUE(copy.Signal(signal));
    const bool offline = driver::RunUntil(
        [&] { return service.ControlGet("session?login=" + login).starts_with("0 "); }, 30s);
    const double offline_ms = MillisecondsSince(start);
    const bool clean = copy.EndsCleanly(30s);
    std::printf("%s %s: %s at the service after %.0f ms; the program %s after %.0f ms\n",
                login.c_str(), how, offline ? "offline" : "STILL ONLINE", offline_ms,
                clean ? "ended cleanly" : "DID NOT END CLEANLY", MillisecondsSince(start));
    EXPECT_TRUE(offline && clean);
}

TEST(Soak, TwoCopiesChatCallSendAFileAndShareForAWhile) {
    ASSERT_TRUE(test::StartDesktopForTest()) << "no display: run it under xvfb-run";
    test::PulseServer alice_sound;
    test::PulseServer bob_sound;
    ASSERT_TRUE(alice_sound.Problem().empty() && bob_sound.Problem().empty())
        << alice_sound.Problem() << bob_sound.Problem();
    test::LocalServiceProcess service;
    ASSERT_TRUE(StartService(service));
    RunningCopy alice(service, 11, "alice", 0, {"PULSE_SERVER=" + alice_sound.Address()});
    RunningCopy bob(service, 12, "bob", 1, {"PULSE_SERVER=" + bob_sound.Address()});
    alice.RunAsTerminalJob();
    bob.RunAsTerminalJob();
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));
    testing::TempFolder files;

    const auto failures = [] {
        return ::testing::UnitTest::GetInstance()
            ->current_test_info()
            ->result()
            ->total_part_count();
    };
    const auto end = Clock::now() + std::chrono::minutes(minutes);
    std::optional<std::pair<tools::TreeMemory, tools::TreeMemory>> warm;
    int rounds = 0;
    int failed_rounds = 0;
    {
        MemoryLog memory(alice.Pid(), bob.Pid());
        for (int round = 1; Clock::now() < end; ++round) {
            const int before = failures();
            const fs::path file = files.Path() / ("soak " + std::to_string(round) + ".bin");
            std::ofstream(file, std::ios::binary)
                << std::string(64 * 1024, static_cast<char>(round));
            const std::map<std::string, std::function<void()>> actions = {
                {"chat", [&] { Chat(alice, bob, round); }},
                {"call", [&] { Call(alice, bob); }},
                {"file", [&] { SendFile(alice, bob, file); }},
                {"share", [&] { Share(alice, bob); }}};
            for (const std::string& step : steps) {
                actions.at(step)();
                CloseOtherWindows(alice);
                CloseOtherWindows(bob);
                if (by_step) {
                    const auto [alice_now, bob_now] = memory.Now();
                    std::printf(
                        "round %d %-5s  alice PSS %6.1f MiB (anon %5.1f)  bob PSS %6.1f MiB (anon "
                        "%5.1f)\n",
                        round, step.c_str(), alice_now.pss_mib, alice_now.anon_pss_mib,
                        bob_now.pss_mib, bob_now.anon_pss_mib);
                    std::fflush(stdout);
                }
            }
            ++rounds;
            failed_rounds += failures() > before ? 1 : 0;
            if (!warm) {
                warm = memory.Now();
            }
        }
        const auto [alice_now, bob_now] = memory.Now();
        std::printf("%d rounds, %d with a failed step; since the first round:\n", rounds,
                    failed_rounds);
        PrintGrowth("alice", warm->first, alice_now);
        PrintGrowth("bob", warm->second, bob_now);
    }
    ASSERT_NO_FATAL_FAILURE(TimeTheEnd(service, alice, "alice", SIGINT, "Ctrl+C"));
    ASSERT_NO_FATAL_FAILURE(TimeTheEnd(service, bob, "bob", SIGTERM, "SIGTERM"));
}

}  // namespace
}  // namespace torvex

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--minutes" && i + 1 < argc) {
            torvex::minutes = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--only" && i + 1 < argc &&
                   std::ranges::count(torvex::kSteps, argv[i + 1]) == 1) {
            only.emplace_back(argv[++i]);
        } else if (argument == "--by-step") {
            torvex::by_step = true;
        } else {
            std::fprintf(stderr,
                         "usage: torvex_soak [--minutes N] [--only chat|call|file|share]... "
                         "[--by-step]\n");
            return 2;
        }
    }
    if (!only.empty()) {
        std::erase_if(torvex::steps,
                      [&](const std::string& step) { return std::ranges::count(only, step) == 0; });
    }
    return RUN_ALL_TESTS();
}
