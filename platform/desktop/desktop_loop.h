#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/loop.h"

namespace torvex::platform {

// The loop of the desktop: the GLib main loop that GTK runs on, so windows, their events and
// these messages share one thread. Posts wake it through an idle callback, window timers are
// GLib timeouts.
class DesktopLoop : public Loop {
public:
    DesktopLoop() = default;
    ~DesktopLoop() override;

    int Run() override;

protected:
    void WakeUp() override;
    void Stop(int code) override;
    void StartTimer(TimerKey key, std::chrono::milliseconds interval, TimerMode mode) override;
    bool StopTimer(TimerKey key) override;
    void StopTimers(uint64_t window) override;

private:
    struct RunningLoop;
    struct TimerTag;
    struct TimerSource {
        unsigned source;
        TimerMode mode;
    };

    // GLib callbacks (gboolean callback(gpointer)).
    static int OnIdle(void* data);
    static int OnTimer(void* data);

    std::mutex idle_mutex_;
    unsigned pending_idle_ = 0;  // the idle source that will deliver next; 0: none

    std::map<TimerKey, TimerSource> timers_;
    std::vector<RunningLoop*> running_;  // innermost last
    std::optional<int> quit_code_;       // a Quit that arrived while no Run was going on
};

}  // namespace torvex::platform
