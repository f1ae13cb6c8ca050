// The call log between copies of the real program in their windows: alice calls bob twice and
// gives up before he answers; bob's top band counts the missed calls, its count opens his call
// log with both, and he deletes one and then the whole log, which the service agrees with.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/call_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The call log's buttons that delete one entry.
constexpr uint32_t kDeleteRed = 0xB03A2E;

// How many entries the service keeps in the login's call log.
int CallLogsStoredFor(const test::LocalServiceProcess& service, const std::string& login) {
    std::istringstream counts(service.ControlGet("counts?login=" + login));
    std::vector<int> numbers;
    for (int number = 0; counts >> number;) {
        numbers.push_back(number);
    }
    // The seventh count is the call log's.
    return numbers.size() > 6 ? numbers[6] : -1;
}

void KeepWindowPicture(const driver::ShownWindow& window, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        window.area, test::ArtifactPath("e2e_call_logs_" + step + ".png").string()));
}

// How many Delete buttons the log's window paints: the rows it shows.
int ShownRows(const driver::ShownWindow& window) {
    const std::optional<platform::ScreenPoint> first = driver::FindColour(window.area, kDeleteRed);
    if (!first) {
        return 0;
    }
    // Down the column of the first button, each button a run of rows of its colour.
    int rows = 0;
    for (int y = first->y; y < window.area.bottom;) {
        const std::optional<platform::ScreenPoint> next =
            driver::FindColour({first->x, y, first->x + 1, window.area.bottom}, kDeleteRed);
        if (!next) {
            break;
        }
        ++rows;
        y = next->y + 24;
    }
    return rows;
}

// Keeps the log's window once it paints that many rows.
void KeepLogPicture(const driver::ShownWindow& log, int rows, const std::string& step) {
    EXPECT_TRUE(driver::RunUntil([&] { return ShownRows(log) == rows; }, 20s))
        << "the window paints " << ShownRows(log) << " rows, not " << rows;
    KeepWindowPicture(log, step);
}

// Alice calls bob and ends the call while his window still rings: bob has missed it.
void MissedCall(const test::LocalServiceProcess& service, RunningCopy& alice, RunningCopy& bob,
                std::optional<driver::ShownWindow>& alice_call,
                std::optional<driver::ShownWindow>& bob_call, int missed) {
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    ASSERT_NO_FATAL_FAILURE(
        PlaceCall(alice, "Bob", "e2e_call_logs_0" + std::to_string(missed) + "_menu_alice"));
    // The call windows open with the first call and stay.
    if (!alice_call) {
        alice_call = CallWindowOf(alice, alice_before, 0);
        ASSERT_TRUE(alice_call.has_value()) << "alice's call window did not open";
    }
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("CALL", "Calling..."); }, 30s))
        << alice.Page("CALL");
    if (!bob_call) {
        bob_call = CallWindowOf(bob, bob_before, 1);
        ASSERT_TRUE(bob_call.has_value()) << "bob's call window did not open";
    }
    ASSERT_TRUE(driver::RunUntil([&] { return bob.Shows("CALL", "href=\"AC:"); }, 30s))
        << bob.Page("CALL");
    ASSERT_NO_FATAL_FAILURE(Press(alice, kEndCallButton, "Ready"));
    const std::string counted = "<b>" + std::to_string(missed) + " Missed Calls</b>";
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return bob.Shows("MAINTOP", counted) && CallLogsStoredFor(service, "bob") == missed;
        },
        30s))
        << bob.Page("MAINTOP");
}

// Where the call log's window goes: below bob's main window, clear of its top band.
constexpr platform::ScreenPoint kLogPlace{1280 - 770, 400};

// Alice and bob, each with a sound server of its own.
class CallLogsE2eTest : public ScenarioTest {
protected:
    CallLogsE2eTest() : ScenarioTest({.sound = Cast::Sound::kEach}) {}
};

TEST_F(CallLogsE2eTest, BobFindsAlicesMissedCallsInHisCallLogAndDeletesThem) {
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));
    ASSERT_TRUE(
        driver::RunUntil([&] { return bob.Shows("MAINTOP", "<b>0 Missed Calls</b>"); }, 30s))
        << bob.Page("MAINTOP");

    // Both main windows in their places before alice clicks into her list.
    ASSERT_TRUE(driver::RunUntil(
        [&] { return alice.MainWindow().has_value() && bob.MainWindow().has_value(); }, 20s));
    std::optional<driver::ShownWindow> alice_call;
    std::optional<driver::ShownWindow> bob_call;
    ASSERT_NO_FATAL_FAILURE(MissedCall(service, alice, bob, alice_call, bob_call, 1));
    ASSERT_NO_FATAL_FAILURE(MissedCall(service, alice, bob, alice_call, bob_call, 2));
    ASSERT_TRUE(driver::RunUntil([&] { return bob.MainWindow().has_value(); }, 20s));
    ASSERT_NO_FATAL_FAILURE(bob.KeepPicture("call_logs_03_missed_count"));

    // The count opens the log, which lists both calls. A click that a busy machine lost is made
    // again, as its user would.
    const std::vector<driver::ShownWindow> before = bob.Windows();
    std::optional<driver::ShownWindow> log;
    ASSERT_TRUE(
        bob.ClickElement("MAINTOP", "a[href=MISS]",
                         [&] {
                             if (!bob.Shows("CALLLOGS", "D:")) {
                                 return false;
                             }
                             for (const driver::ShownWindow& window : bob.Windows()) {
                                 if (window.area.Width() > 600 &&
                                     std::none_of(before.begin(), before.end(),
                                                  [&](auto& old) { return old.id == window.id; })) {
                                     log = window;
                                 }
                             }
                             return log.has_value();
                         }))
        << "the count opened no call log: " << bob.Page("CALLLOGS");
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            for (const driver::ShownWindow& window : bob.Windows()) {
                if (window.id == log->id && window.area.left == kLogPlace.x &&
                    window.area.top == kLogPlace.y) {
                    log = window;
                    return true;
                }
            }
            driver::MoveWindow(log->id, kLogPlace);
            return false;
        },
        20s));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::string page = bob.Page("CALLLOGS");
            return page.find("<div class=\"count\">2</div>") != std::string::npos &&
                   page.find("100.00&#37;") != std::string::npos;
        },
        30s))
        << bob.Page("CALLLOGS");
    EXPECT_TRUE(bob.Shows("CALLLOGS", ">Missed</td>")) << bob.Page("CALLLOGS");
    EXPECT_TRUE(bob.Shows("CALLLOGS", "href=\"C:alice\"")) << bob.Page("CALLLOGS");
    KeepLogPicture(*log, 2, "04_two_missed_bob");

    // One deleted: the page and the service keep the other.
    ASSERT_TRUE(bob.ClickElement("CALLLOGS", "a[class=delete]", [&] {
        return CallLogsStoredFor(service, "bob") == 1 &&
               bob.Shows("CALLLOGS", "<div class=\"count\">1</div>");
    })) << bob.Page("CALLLOGS");
    KeepLogPicture(*log, 1, "05_one_deleted_bob");

    // Delete All asks first; Yes empties the log here and at the service.
    const std::vector<driver::ShownWindow> before_box = bob.Windows();
    ASSERT_TRUE(bob.ClickElement("CALLLOGS", "a[href=DELALL]", [&] {
        return bob.Page("CALLLOGS.box") == "Delete Entire Call Logs?";
    })) << bob.Page("CALLLOGS.box");
    std::optional<driver::ShownWindow> box;
    ASSERT_TRUE(
        driver::RunUntil([&] { return (box = bob.NewWindow(before_box)).has_value(); }, 20s));
    KeepWindowPicture(*box, "06_question_bob");
    // Yes is the right one of the box's two buttons along its foot.
    ASSERT_TRUE(driver::Click({box->area.right - box->area.Width() / 4, box->area.bottom - 18}));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return CallLogsStoredFor(service, "bob") == 0 && !bob.Shows("CALLLOGS", "href=\"D:") &&
                   bob.Shows("MAINTOP", "<b>0 Missed Calls</b>");
        },
        30s))
        << bob.Page("CALLLOGS");
    KeepLogPicture(*log, 0, "07_emptied_bob");
}

}  // namespace
}  // namespace torvex
