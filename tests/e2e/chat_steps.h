// The steps of the chat scenarios: opening a chat from the contact list, finding a chat window,
// typing a line into it, and keeping its picture.

#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/ui_driver.h"
#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/test_artifacts.h"

namespace torvex::e2e {

// The service with alice (left) and bob (right), who sign in by themselves when they start.
struct ChatPair {
    ChatPair() {
        alice.RememberSignIn("alice", "secret1");
        bob.RememberSignIn("bob", "secret2");
    }

    // Starts both copies and waits until each lists the other online; the failure says what
    // each list showed.
    ::testing::AssertionResult StartOnline() {
        if (!started || !alice.Start() || !bob.Start()) {
            return ::testing::AssertionFailure() << "the service or a copy did not start";
        }
        if (!driver::RunUntil(
                [&] {
                    return ShowsContactAs(alice, "Bob", "ONLINE") &&
                           ShowsContactAs(bob, "Alice", "ONLINE");
                },
                60s)) {
            return ::testing::AssertionFailure() << alice.Page("MAINVIEW") << "\n"
                                                 << bob.Page("MAINVIEW");
        }
        return ::testing::AssertionSuccess();
    }

    test::LocalServiceProcess service;
    bool started = StartService(service);
    RunningCopy alice{service, 11, "alice", 0};
    RunningCopy bob{service, 12, "bob", 1};
};

// A chat window of the copy, once it shows, moved to its place on the screen; nullopt when none
// opened within the bound. The chat windows lie below the main windows, side by side.
inline std::optional<driver::ShownWindow> ChatWindowOf(
    RunningCopy& copy, const std::vector<driver::ShownWindow>& before, int column) {
    const platform::ScreenPoint place{column * 600, 440};
    std::optional<driver::ShownWindow> chat;
    driver::RunUntil(
        [&] {
            const std::optional<driver::ShownWindow> window = copy.NewWindow(before);
            if (!window || !copy.Shows("IMVIEW", "class=\"name\"")) {
                return false;
            }
            if (window->area.left != place.x || window->area.top != place.y) {
                driver::MoveWindow(window->id, place);
                return false;
            }
            chat = window;
            return true;
        },
        60s);
    return chat;
}

// Opens the chat with the online contact of that name from the copy's list, with a click on the
// name right of its row's online mark; the chat window, in that column.
inline std::optional<driver::ShownWindow> OpenChatWith(RunningCopy& copy, const std::string& name,
                                                       int column) {
    const std::vector<driver::ShownWindow> before = copy.Windows();
    const std::optional<platform::ScreenPoint> row = OnlineRow(copy, name);
    if (!row || !driver::Click(*row)) {
        return std::nullopt;
    }
    return ChatWindowOf(copy, before, column);
}

// Types the line into the chat window's input box, above its status line, and presses Enter,
// until the copy's own transcript shows it: a click that a busy machine lost, and the keys typed
// after it, are made again, as its user would.
inline void SendLine(const RunningCopy& copy, const driver::ShownWindow& chat,
                     const std::string& line, const std::string& shown) {
    bool sent = false;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
        ASSERT_TRUE(driver::Click({chat.area.left + 80, chat.area.bottom - 72}));
        driver::Settle();
        ASSERT_TRUE(driver::TypeText(line + "\r"));
        sent = driver::RunUntil([&] { return copy.Shows("IMTRANSCRIPT", shown); }, 20s);
    }
    ASSERT_TRUE(sent) << copy.Page("IMTRANSCRIPT");
}

inline void KeepChatPicture(const driver::ShownWindow& chat, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        chat.area, test::ArtifactPath("e2e_chat_" + step + ".png").string()));
}

}  // namespace torvex::e2e
