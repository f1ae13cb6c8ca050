#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/message.h"
#include "platform/window_handle.h"

namespace torvex::platform {

enum class TimerMode { kPeriodic, kOnce };

// The message loop of the user-interface thread, which is the thread that makes the loop.
// Windows live on it: their messages are delivered there one at a time, in the order they were
// posted, and their timers fire there. Other threads reach a window only by posting to it.
// The loop must outlive every thread that may still post to it.
class Loop {
public:
    virtual ~Loop() = default;

    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Loop thread. Delivers messages and fires timers until a Quit reaches it, and returns that
    // Quit's code. A handler may call it again to run a nested loop (a modal dialog's); a Quit
    // then ends the innermost one.
    virtual int Run() = 0;

    // Any thread. Ends Run once everything posted before has been delivered; what is posted
    // after waits for the next Run.
    void Quit(int code);

    // Loop thread. target receives the new window's messages until RemoveWindow.
    WindowHandle AddWindow(MessageTarget& target);
    // Loop thread. The window's timers stop, and messages still queued for it are dropped, with
    // their payloads, when their turn comes. A handle that names no window is ignored.
    void RemoveWindow(WindowHandle window);

    // Any thread. True on the thread that made the loop, the one its windows live on.
    bool OnLoopThread() const { return std::this_thread::get_id() == loop_thread_; }

    // Any thread; see the free functions of the same names.
    bool IsWindow(WindowHandle window) const;
    bool PostMessage(WindowHandle window, Message message);

    // Loop thread. Starts the window's timer id: kTimerMessage with wparam id after every
    // interval, or only once for kOnce. An id the window already uses starts over with the new
    // interval and mode. Intervals below 10 ms count as 10 ms. False when the window does not
    // exist.
    bool SetTimer(WindowHandle window, uint32_t id, std::chrono::milliseconds interval,
                  TimerMode mode);
    // Loop thread. False when the window had no such timer running.
    bool KillTimer(WindowHandle window, uint32_t id);

protected:
    struct TimerKey {
        uint64_t window;
        uint32_t id;
        auto operator<=>(const TimerKey&) const = default;
    };

    Loop() = default;

    // Something was queued that no earlier wake-up covers: DeliverNext must get called on the
    // loop's thread. Called from any thread with the queue locked, so it must not call the loop.
    virtual void WakeUp() = 0;
    // Loop thread: a Quit has reached the loop.
    virtual void Stop(int code) = 0;

    // Loop thread. Start (or start over) one timer, stop one, stop all timers of a window.
    virtual void StartTimer(TimerKey key, std::chrono::milliseconds interval, TimerMode mode) = 0;
    virtual bool StopTimer(TimerKey key) = 0;
    virtual void StopTimers(uint64_t window) = 0;

    // Loop thread. Delivers the oldest queued message or Quit; false when nothing was queued.
    bool DeliverNext();
    // Loop thread. A timer has fired: its message goes to its window if that still exists.
    void DeliverTimer(TimerKey key);

private:
    // A message for a window, or (with window 0, which no window has) a Quit with its code.
    struct Queued {
        uint64_t window = 0;
        int quit_code = 0;
        Message message;
    };

    void Enqueue(Queued item);
    void Deliver(uint64_t window, Message& message);

    const std::thread::id loop_thread_ = std::this_thread::get_id();

    mutable std::mutex windows_mutex_;
    std::unordered_map<uint64_t, MessageTarget*> windows_;
    uint64_t last_window_id_ = 0;

    std::mutex queue_mutex_;
    std::deque<Queued> queue_;
};

// A window of a loop for as long as this object lives; for objects that exist exactly as long as
// their window.
class MessageWindow {
public:
    MessageWindow(Loop& loop, MessageTarget& target)
        : loop_(loop), handle_(loop.AddWindow(target)) {}
    ~MessageWindow() { loop_.RemoveWindow(handle_); }

    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    WindowHandle Handle() const { return handle_; }

private:
    Loop& loop_;
    WindowHandle handle_;
};

}  // namespace torvex::platform
