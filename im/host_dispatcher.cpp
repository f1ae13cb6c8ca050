#include "im/host_dispatcher.h"

#include <unistd.h>

#include <exception>
#include <utility>

#include "platform/log.h"

namespace torvex {

HostDispatcher::~HostDispatcher() {
    Stop();
}

bool HostDispatcher::Start() {
    {
        std::lock_guard lock(lock_);
        accepting_ = true;
    }
    if (ThreadBase::Start()) {
        return true;
    }
    std::lock_guard lock(lock_);
    accepting_ = false;
    return false;
}

bool HostDispatcher::Post(std::function<void()> procedure) {
    {
        std::lock_guard lock(lock_);
        if (!accepting_) {
            return false;
        }
        queue_.push_back(std::move(procedure));
        if (queue_.size() > 1) {
            return true;  // the thread was woken for the first one and has not taken it yet
        }
    }
    posted_.notify_one();
    return true;
}

void HostDispatcher::Stop() {
    {
        std::lock_guard lock(lock_);
        accepting_ = false;
    }
    posted_.notify_one();
    Shutdown();
    Join();
}

bool HostDispatcher::IsCurrentThread() const {
    return GetId() != 0 && static_cast<uint32_t>(gettid()) == GetId();
}

void HostDispatcher::Run() {
    for (;;) {
        std::function<void()> procedure;
        {
            std::unique_lock lock(lock_);
            posted_.wait(lock, [this] { return !queue_.empty() || !accepting_; });
            if (queue_.empty()) {
                return;  // stopped, and everything posted has run
            }
            procedure = std::move(queue_.front());
            queue_.pop_front();
        }
        // A failing procedure must not end the thread that every later one needs.
        try {
            procedure();
        } catch (const std::exception& error) {
            LogLine(std::string("host procedure failed: ") + error.what());
        } catch (...) {
            LogLine("host procedure failed");
        }
    }
}

}  // namespace torvex
