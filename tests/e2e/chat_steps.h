// The steps of the chat scenarios: opening a chat from the contact list, finding a chat window,
// typing a line into it, clicking its header's links, and keeping its picture.

#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/running_copy.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex::e2e {

// A chat window of the copy, once its page shows `shows`, moved to that place on the screen;
// nullopt when none opened within the bound. The chat windows lie below the main windows, side by
// side.
inline std::optional<driver::ShownWindow> ChatWindowAt(
    RunningCopy& copy, const std::vector<driver::ShownWindow>& before, platform::ScreenPoint place,
    const std::string& shows = "class=\"name\"") {
    std::optional<driver::ShownWindow> chat;
    driver::RunUntil(
        [&] {
            const std::optional<driver::ShownWindow> window = copy.NewWindow(before);
            if (!window || !copy.Shows("IMVIEW", shows)) {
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

// The chat window of a one-to-one chat in that column of two.
inline std::optional<driver::ShownWindow> ChatWindowOf(
    RunningCopy& copy, const std::vector<driver::ShownWindow>& before, int column) {
    return ChatWindowAt(copy, before, {column * 600, 440});
}

// Opens the chat with the online contact of that name from the copy's list, with a click on the
// name right of its row's online mark; the chat window, in that column. A click that a busy
// machine lost is made again, as its user would.
inline std::optional<driver::ShownWindow> OpenChatWith(RunningCopy& copy, const std::string& name,
                                                       int column) {
    const std::vector<driver::ShownWindow> before = copy.Windows();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<platform::ScreenPoint> row = OnlineRow(copy, name);
        if (!row || !driver::Click(*row)) {
            return std::nullopt;
        }
        if (driver::RunUntil([&] { return copy.NewWindow(before).has_value(); }, 20s)) {
            return ChatWindowOf(copy, before, column);
        }
    }
    return std::nullopt;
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

// Clicks the chat header's link to that target ("EMAIL", "VIDEO") until `done`: a click that a
// busy machine lost is made again, as its user would.
inline bool ClickHeaderLinkUntil(RunningCopy& copy, const std::string& target,
                                 const std::function<bool()>& done) {
    return copy.ClickElement("IMVIEW", "a[href=" + target + "]", done);
}

inline void KeepChatPicture(const driver::ShownWindow& chat, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        chat.area, test::ArtifactPath("e2e_chat_" + step + ".png").string()));
}

}  // namespace torvex::e2e
