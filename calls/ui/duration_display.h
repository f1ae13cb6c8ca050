#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "calls/ui/segment_display.h"
#include "platform/loop.h"
#include "platform/message.h"

namespace torvex {

// The call timer: up to five durations counted up at once, one per call line, of which it
// shows one as "hh:mm:ss" in segment digits; or one value counted down. It ticks once a second
// while a count runs. The text changes only on ticks: it reads "--:--:--" until the first one.
// User-interface thread.
class DurationDisplay final : private platform::MessageTarget {
public:
    static constexpr size_t kCounters = 5;

    // The display draws into the window, which is width x height pixels.
    DurationDisplay(platform::Loop& loop, std::unique_ptr<platform::ShapeWindow> window, int width,
                    int height);
    ~DurationDisplay();

    DurationDisplay(const DurationDisplay&) = delete;
    DurationDisplay& operator=(const DurationDisplay&) = delete;

    // Counter 0 takes the value, and the display counts down from it.
    void SetCountdown(int32_t hours, int32_t minutes, int32_t seconds);
    // Called on the tick after a countdown showed zero, once the ticks have stopped; the display
    // may be destroyed from inside it.
    void SetCountdownEnd(std::function<void()> ended) { countdown_ended_ = std::move(ended); }
    // Shows that counter and (re)starts the ticks; counting up, the counter starts from zero.
    // Other indices do nothing.
    void Start(size_t index);
    // Zeroes the counter and shows it; the ticks stop once no counter is active.
    void Stop(size_t index);
    // One second has passed.
    void Tick();

    bool IsTicking() const { return ticking_; }
    SegmentDisplay& Display() { return display_; }

private:
    struct Counter {
        int32_t hours = 0;
        int32_t minutes = 0;
        int32_t seconds = 0;
        bool active = false;
    };

    void OnMessage(platform::Message& message) override;
    void StopTicks();

    platform::Loop& loop_;
    SegmentDisplay display_;
    bool counting_down_ = false;
    std::array<Counter, kCounters> counters_{};
    size_t shown_ = 0;
    bool ticking_ = false;
    std::function<void()> countdown_ended_;
    platform::MessageWindow window_;
};

}  // namespace torvex
