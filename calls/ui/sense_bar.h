#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/loop.h"
#include "platform/message.h"
#include "platform/shape_window.h"

namespace torvex {

// The pictures of the level meter's cells.
enum class SenseCell : uint8_t { kUnlit, kGreen, kYellow, kRed };

// What the level meter's ten cells show for a level: cells 1 to 4 light green, 5 to 8 yellow,
// 9 and 10 red, as many as the level counts; a level above ten shows no red cell, and a negative
// one none lit.
std::array<SenseCell, 10> SenseBarCells(int32_t level);

// The level meter: a row of ten cells, 24 pixels each, in a shape window of 240 by 12 pixels that
// its owner places over the page. User-interface thread, but for SetLevel.
class SenseBar final : private platform::MessageTarget {
public:
    static constexpr int32_t kWidth = 240;
    static constexpr int32_t kHeight = 12;

    SenseBar(platform::Loop& loop, std::unique_ptr<platform::ShapeWindow> window);

    SenseBar(const SenseBar&) = delete;
    SenseBar& operator=(const SenseBar&) = delete;

    // Any thread: keeps the level (0 to 10 lit cells) and has the meter painted again on the
    // loop's thread.
    void SetLevel(int32_t level);
    int32_t Level() const { return level_; }
    // The cells the meter shows for its level, in the window's pixels.
    std::vector<platform::FilledOutline> Paint() const;
    platform::ShapeWindow& Window() { return *shape_; }

private:
    void OnMessage(platform::Message& message) override;

    platform::Loop& loop_;
    std::unique_ptr<platform::ShapeWindow> shape_;
    std::atomic<int32_t> level_ = 0;
    platform::MessageWindow window_;
};

}  // namespace torvex
