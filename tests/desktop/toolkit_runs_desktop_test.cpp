#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_message_box.h"
#include "platform/desktop/gtk_menus.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/ui_driver.h"

namespace torvex::platform {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

constexpr uint32_t kOpenMessage = 0x8100;
constexpr uint32_t kBoxMessage = 0x8101;
constexpr uint32_t kByHandTimer = 1;

class CallOnMessage : public MessageTarget {
public:
    explicit CallOnMessage(std::function<void(Message&)> call) : call_(std::move(call)) {}
    void OnMessage(Message& message) override { call_(message); }

private:
    std::function<void(Message&)> call_;
};

// What waits for the user in a loop of the toolkit's own, and how the user would close it.
struct WaitingRun {
    const char* name;
    std::function<void()> open;
    std::function<void()> close_by_hand;
};

// The program is told to end (a signal, the session's end) while a handler waits on an open
// menu or box: the menu or box closes as if the user closed it, and the loop ends, without
// anyone touching the screen.
TEST(ToolkitRunsDesktopTest, TheLoopsEndClosesTheMenuOrBoxThatWaitsInIt) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the toolkit's menus need one (run under xvfb-run)";
    }
    bool chosen = false;
    driver::SeenMessageBox seen;
    const WaitingRun runs[] = {
        {"popup menu",
         [] {
             MenuItem entry;
             entry.label = "Leave Voicemail";
             entry.command = 7;
             DesktopPopupMenu menu;
             EXPECT_EQ(menu.Track({entry}, {200, 200}, nullptr), 0u);
         },
         [&] { driver::ChooseNextMenuItem("Leave Voicemail", chosen, 5s); }},
        {"message box",
         [] {
             DesktopMessageBox box;
             EXPECT_EQ(box.Show(nullptr, "torvex", "The call has ended", MessageIcon::kInformation,
                                MessageButtons::kOk),
                       kAnswerOk);
         },
         [&] { driver::AnswerNextMessageBox(kAnswerOk, seen, 5s); }},
    };
    for (const WaitingRun& run : runs) {
        SCOPED_TRACE(run.name);
        DesktopLoop loop;
        bool by_hand = false;
        CallOnMessage target([&](Message& message) {
            if (message.id == kTimerMessage) {
                by_hand = true;
                run.close_by_hand();
            } else if (message.id == kOpenMessage) {
                loop.Quit(3);
                run.open();
            }
        });
        const WindowHandle window = loop.AddWindow(target);
        // Without the end closing it, the run would wait for ever: the test closes it by hand.
        loop.SetTimer(window, kByHandTimer, 10s, TimerMode::kOnce);
        loop.PostMessage(window, Message{kOpenMessage, 0, 0, {}});
        EXPECT_EQ(loop.Run(), 3);
        EXPECT_FALSE(by_hand) << "the loop's end waited until the test closed it by hand";
        loop.RemoveWindow(window);
    }
}

// A window's own modal loop (a "Processing..." box's) ends while a message box shown above it is
// open: the box stays for the user to answer, and the modal loop returns after it.
TEST(ToolkitRunsDesktopTest, AModalLoopsEndLeavesTheBoxAboveItToTheUser) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the toolkit's boxes need one (run under xvfb-run)";
    }
    DesktopLoop loop;
    driver::SeenMessageBox seen;
    WindowHandle window;
    CallOnMessage target([&](Message& message) {
        if (message.id == kTimerMessage) {
            driver::AnswerNextMessageBox(kAnswerOk, seen, 10s);
        } else if (message.id == kOpenMessage) {
            loop.PostMessage(window, Message{kBoxMessage, 0, 0, {}});
            EXPECT_EQ(loop.Run(), 5);
            loop.Quit(3);
        } else if (message.id == kBoxMessage) {
            loop.Quit(5);
            // The user reads the box a while before answering it.
            loop.SetTimer(window, kByHandTimer, 1s, TimerMode::kOnce);
            DesktopMessageBox box;
            box.Show(nullptr, "torvex", "Your Email has been Sent", MessageIcon::kInformation,
                     MessageButtons::kOk);
        }
    });
    window = loop.AddWindow(target);
    loop.PostMessage(window, Message{kOpenMessage, 0, 0, {}});
    EXPECT_EQ(loop.Run(), 3);
    EXPECT_EQ(seen.text, "Your Email has been Sent") << "the box closed before the user saw it";
    loop.RemoveWindow(window);
}

}  // namespace
}  // namespace torvex::platform
