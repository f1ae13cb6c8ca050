#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "foundation/thread_base.h"

namespace torvex {

// The plug-in host's own long-lived thread, to which callers on other threads hand procedures to
// run; it runs them one at a time in the order they were posted.
class HostDispatcher : public ThreadBase {
public:
    HostDispatcher() = default;
    ~HostDispatcher() override;

    // Starts the thread; from then on Post accepts procedures.
    bool Start() override;

    // Any thread. False, and the procedure dropped, once Stop has begun or before Start.
    bool Post(std::function<void()> procedure);

    // Runs what was posted before, then ends the thread and waits for it. Not from the
    // dispatcher's own thread.
    void Stop();

    // True on the dispatcher's thread.
    bool IsCurrentThread() const;

protected:
    void Run() override;

private:
    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
    bool accepting_ = false;
};

}  // namespace torvex
