#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace torvex {

// Runs the calls into one plug-in, in the order they were made, on a thread of their own, so that
// a plug-in that blocks inside a call holds that thread and never its caller for long. A caller
// waits for its call until a deadline; a call that outlives its caller's wait finishes whenever
// the plug-in returns, and until it has, later callers queue their calls and go on at once. A
// call therefore owns everything its arguments point to.
class PluginCallQueue {
public:
    using Clock = std::chrono::steady_clock;

    PluginCallQueue();
    // Never waits: the thread runs what is queued and ends, or, held by a plug-in that never
    // returns, stays with it for the rest of the process.
    ~PluginCallQueue();

    PluginCallQueue(const PluginCallQueue&) = delete;
    PluginCallQueue& operator=(const PluginCallQueue&) = delete;

    // Queues the call and waits until it has run or the deadline has passed; no wait while an
    // earlier call outlives its caller's wait. On the queue's own thread (a plug-in calling back
    // into the program) the call runs at once. True when the call has run.
    bool Call(std::function<void()> call, Clock::time_point deadline);
    // Queues the call and goes on; a later caller still waits for it.
    void Post(std::function<void()> call);

private:
    struct State;
    static void Serve(std::shared_ptr<State> state);
    // Under the state's lock: the call's number.
    uint64_t Queue(std::function<void()> call);

    std::shared_ptr<State> state_;
};

}  // namespace torvex
