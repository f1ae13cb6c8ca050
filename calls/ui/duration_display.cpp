/*
 * Turns a periodic one-second timer message into text on a segment display. OnMessage passes each
 * matching message to Tick, which advances the counters, formats the one at shown_ and redraws.
 * Start and Stop choose that counter and decide whether the timer runs.
 */
#include "calls/ui/duration_display.h"

#include <chrono>
#include <utility>

#include "foundation/text_helpers.h"

namespace torvex {
namespace {

constexpr uint32_t kTickTimer = 1;
constexpr auto kTick = std::chrono::milliseconds(1000);

}  // namespace

DurationDisplay::DurationDisplay(platform::Loop& loop,
                                 std::unique_ptr<platform::ShapeWindow> window, int width,
                                 int height)
    : loop_(loop), display_(std::move(window), width, height), window_(loop, *this) {
    display_.SetText("--:--:--");
}

DurationDisplay::~DurationDisplay() {
    // Runs before the members are destroyed, so window_ still has the handle that KillTimer needs.
    StopTicks();
}

void DurationDisplay::SetCountdown(int32_t hours, int32_t minutes, int32_t seconds) {
    counters_[0] = {hours, minutes, seconds, counters_[0].active};
    counting_down_ = true;
}

void DurationDisplay::Start(size_t index) {
    if (index >= kCounters) {
        return;
    }
    loop_.SetTimer(window_.Handle(), kTickTimer, kTick, platform::TimerMode::kPeriodic);
    ticking_ = true;
    shown_ = index;
    // A countdown keeps the value from SetCountdown, which therefore has to come before Start.
    if (!counting_down_) {
        counters_[index] = {};
    }
    counters_[index].active = true;
    display_.Redraw();
}

void DurationDisplay::Stop(size_t index) {
    if (index >= kCounters) {
        return;
    }
    counters_[index] = {};
    shown_ = index;
    display_.Redraw();
    // Another line may still be counting, so the shared timer stops only after the last active
    // counter.
    for (const Counter& counter : counters_) {
        if (counter.active) {
            return;
        }
    }
    StopTicks();
}

void DurationDisplay::Tick() {
    if (counting_down_) {
        Counter& counter = counters_[0];
        if (counter.seconds > 0) {
            --counter.seconds;
        } else {
            StopTicks();
            if (countdown_ended_) {
                // The last thing the display does: the callback may end it.
                std::function<void()> ended = countdown_ended_;
                // Runs a local copy, because destroying the display inside the callback would
                // destroy countdown_ended_ during its own call.
                ended();
            }
            return;
        }
    } else {
        // Hidden counters advance too, so each line keeps its own time. Carries ripple upward:
        // 00:59:59 becomes 01:00:00.
        for (Counter& counter : counters_) {
            if (!counter.active) {
                continue;
            }
            if (++counter.seconds > 59) {
                counter.seconds = 0;
                if (++counter.minutes > 59) {
                    counter.minutes = 0;
                    ++counter.hours;
                }
            }
        }
    }
    const Counter& shown = counters_[shown_];
    display_.SetText(Format("%02d:%02d:%02d", shown.hours, shown.minutes, shown.seconds));
    display_.Redraw();
}

void DurationDisplay::OnMessage(platform::Message& message) {
    if (message.id == platform::kTimerMessage && message.wparam == kTickTimer) {
        Tick();
    }
}

void DurationDisplay::StopTicks() {
    if (ticking_) {
        loop_.KillTimer(window_.Handle(), kTickTimer);
        ticking_ = false;
    }
}

}  // namespace torvex
