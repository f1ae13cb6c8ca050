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

// The colour of the chat header's links.
constexpr uint32_t kChatLinkBlue = 0x3A5FA8;

// The middle of the chat header's link at that place in its row, from 0 at the left: Call,
// Video, Send File, E-mail, Print, then the one that reads aloud. The row is found by the links'
// colour right of the contact's picture, and the links told apart by the blank columns between
// them, wider than those between two words of one link; nullopt until the row shows six links
// (the window's width puts the last one's third word on a line of its own).
inline std::optional<platform::ScreenPoint> HeaderLink(const driver::ShownWindow& chat,
                                                       size_t index) {
    const platform::Rect header{chat.area.left + 80, chat.area.top, chat.area.right,
                                chat.area.top + 160};
    const std::optional<platform::ScreenPoint> top = driver::FindColour(header, kChatLinkBlue, 16);
    if (!top) {
        return std::nullopt;
    }
    // From the tops of the tallest letters down over the small ones.
    const platform::Rect row{header.left, top->y, header.right, top->y + 10};
    const std::vector<uint32_t> pixels = driver::ScreenPixels(row);
    const int width = row.Width();
    if (pixels.size() != static_cast<size_t>(width * row.Height())) {
        return std::nullopt;
    }
    const auto near = [](uint32_t pixel, int shift) {
        return std::abs(static_cast<int>((pixel >> shift) & 0xFF) -
                        static_cast<int>((kChatLinkBlue >> shift) & 0xFF)) <= 60;
    };
    const auto inked = [&](int x) {
        for (int y = 0; y < row.Height(); ++y) {
            const uint32_t pixel = pixels[static_cast<size_t>(y * width + x)];
            if (near(pixel, 16) && near(pixel, 8) && near(pixel, 0)) {
                return true;
            }
        }
        return false;
    };
    // The links stand 10 pixels apart (12 or 13 blank columns with the letters' sides), the
    // words of one link a blank apart (7 to 9).
    constexpr int kLinkGap = 11;
    std::vector<std::pair<int, int>> links;  // first and last inked column
    int blank = kLinkGap;
    for (int x = 0; x < width; ++x) {
        if (!inked(x)) {
            ++blank;
        } else if (blank >= kLinkGap) {
            links.emplace_back(x, x);
            blank = 0;
        } else {
            links.back().second = x;
            blank = 0;
        }
    }
    if (links.size() != 6 || index >= links.size()) {
        return std::nullopt;
    }
    return platform::ScreenPoint{row.left + (links[index].first + links[index].second) / 2,
                                 top->y + 5};
}

// Clicks the chat header's link at that place until `done`: a click that a busy machine lost is
// made again, as its user would.
inline bool ClickHeaderLinkUntil(const driver::ShownWindow& chat, size_t index,
                                 const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<platform::ScreenPoint> link;
        driver::RunUntil([&] { return (link = HeaderLink(chat, index)).has_value(); }, 20s);
        if (!link || !driver::Click(*link)) {
            return false;
        }
        if (driver::RunUntil(done, 20s)) {
            return true;
        }
    }
    return false;
}

inline void KeepChatPicture(const driver::ShownWindow& chat, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        chat.area, test::ArtifactPath("e2e_chat_" + step + ".png").string()));
}

}  // namespace torvex::e2e
