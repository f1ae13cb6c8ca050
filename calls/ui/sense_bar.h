#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/drawing_canvas.h"
#include "platform/loop.h"
#include "platform/message.h"

namespace torvex {

// The pictures of the level meter's cells.
enum class SenseCell : uint8_t { kUnlit, kGreen, kYellow, kRed };

// What the level meter's ten cells show for a level: cells 1 to 4 light green, 5 to 8 yellow,
// 9 and 10 red, as many as the level counts; a level above ten shows no red cell, and a negative
// one none lit.
std::array<SenseCell, 10> SenseBarCells(int32_t level);

// The level meter: a row of ten cells, 24 pixels each, painted on a canvas of 240 by 12 pixels
// that its owner places. User-interface thread, but for SetLevel.
class SenseBar : private platform::MessageTarget, private platform::DrawingCanvas::Listener {
public:
    static constexpr int32_t kWidth = 240;
    static constexpr int32_t kHeight = 12;

    SenseBar(platform::Loop& loop, std::unique_ptr<platform::DrawingCanvas> canvas);
    ~SenseBar();

    SenseBar(const SenseBar&) = delete;
    SenseBar& operator=(const SenseBar&) = delete;

    // Any thread: keeps the level (0 to 10 lit cells) and has the meter painted again on the
    // loop's thread.
    void SetLevel(int32_t level);
    int32_t Level() const { return level_; }
    platform::DrawingCanvas& Window() { return *canvas_; }

private:
    void OnMessage(platform::Message& message) override;
    void OnPaint(platform::CanvasPainter& painter) override;

    platform::Loop& loop_;
    std::unique_ptr<platform::DrawingCanvas> canvas_;
    std::atomic<int32_t> level_ = 0;
    platform::MessageWindow window_;
};

}  // namespace torvex
