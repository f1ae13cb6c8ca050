#include "im/plugin_call_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace torvex {

struct PluginCallQueue::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> calls;
    uint64_t queued = 0;    // calls ever queued, numbered from 1
    uint64_t finished = 0;  // the calls up to this number have run
    uint64_t given_up = 0;  // the last call whose caller stopped waiting before it had run
    bool stopping = false;
    std::thread::id thread;
};

PluginCallQueue::PluginCallQueue() : state_(std::make_shared<State>()) {
    std::thread thread(&PluginCallQueue::Serve, state_);
    state_->thread = thread.get_id();
    thread.detach();
}

PluginCallQueue::~PluginCallQueue() {
    {
        std::lock_guard lock(state_->lock);
        state_->stopping = true;
    }
    state_->changed.notify_all();
}

void PluginCallQueue::Serve(std::shared_ptr<State> state) {
    std::unique_lock lock(state->lock);
    for (;;) {
        state->changed.wait(lock, [&] { return !state->calls.empty() || state->stopping; });
        if (state->calls.empty()) {
            return;
        }
        std::function<void()> call = std::move(state->calls.front());
        state->calls.pop_front();
        lock.unlock();
        call();
        call = nullptr;  // what the call owned goes before its caller hears of its end
        lock.lock();
        ++state->finished;
        state->changed.notify_all();
    }
}

uint64_t PluginCallQueue::Queue(std::function<void()> call) {
    state_->calls.push_back(std::move(call));
    state_->changed.notify_all();
    return ++state_->queued;
}

bool PluginCallQueue::Call(std::function<void()> call, Clock::time_point deadline) {
    if (std::this_thread::get_id() == state_->thread) {
        call();
        return true;
    }
    std::unique_lock lock(state_->lock);
    const bool held = state_->finished < state_->given_up;
    const uint64_t number = Queue(std::move(call));
    if (held ||
        !state_->changed.wait_until(lock, deadline, [&] { return state_->finished >= number; })) {
        state_->given_up = number;
        return false;
    }
    return true;
}

void PluginCallQueue::Post(std::function<void()> call) {
    std::lock_guard lock(state_->lock);
    Queue(std::move(call));
}

}  // namespace torvex
