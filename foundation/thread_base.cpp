/*
 * Runs a subclass's work on its own thread and manages that thread's end. Start hands Routine a
 * shared Progress and waits for the thread id; Routine calls Run through RunGuarded and marks the
 * progress finished, which Join awaits. join_mutex_ guards the thread handle, while the stop flag
 * and id are atomics readable without it.
 */
#include "foundation/thread_base.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <string>
#include <system_error>

#include "platform/log.h"

namespace torvex {
namespace {

// Thrown by Exit on the thread itself and caught by the start routine, so that the thread ends
// with its stack unwound.
struct ThreadExit {};

// The object whose Run this thread executes.
thread_local const ThreadBase* current_thread = nullptr;

// Nice values run the other way round, so the sign flips: priority 2 gives -10 and -2 gives 10.
int NiceFromPriority(int32_t priority) {
    if (priority <= -15) {
        return 19;
    }
    if (priority >= 15) {
        return -20;
    }
    return -5 * priority;
}

}  // namespace

ThreadBase::~ThreadBase() {
    // Must come before the join below, which has no time limit and would otherwise wait for a Run
    // that was never asked to stop.
    Shutdown();
    std::lock_guard lock(join_mutex_);
    if (!thread_.joinable()) {
        return;
    }
    if (OnOwnThread()) {
        // Destroyed by its own Run: the thread goes on to its end touching only its own progress.
        thread_.detach();
        return;
    }
    thread_.join();
}

bool ThreadBase::Start() {
    std::lock_guard lock(join_mutex_);
    if (thread_.joinable()) {
        return false;
    }
    auto progress = std::make_shared<Progress>();
    try {
        thread_ = std::thread(&ThreadBase::Routine, this, progress);
    } catch (const std::system_error&) {
        return false;
    }
    progress_ = progress;
    std::unique_lock wait(progress->mutex);
    // The id is published before Run begins, so GetId and SetPriority work as soon as Start
    // returns. The predicate covers a notification sent before this wait.
    progress->changed.wait(wait, [&] { return progress->tid != 0; });
    id_ = progress->tid;
    return true;
}

void ThreadBase::Routine(ThreadBase* self, std::shared_ptr<Progress> progress) {
    {
        std::lock_guard lock(progress->mutex);
        progress->tid = static_cast<uint32_t>(gettid());
    }
    progress->changed.notify_all();
    current_thread = self;
    self->RunGuarded();
    {
        std::lock_guard lock(progress->mutex);
        progress->finished = true;
    }
    progress->changed.notify_all();
}

void ThreadBase::RunGuarded() {
    // ThreadExit has its own empty handler because the catch-all would count a plain Exit as a
    // failure.
    try {
        Run();
    } catch (const ThreadExit&) {
    } catch (const std::exception& error) {
        Fail(error.what());
    } catch (...) {
        Fail("an unknown exception");
    }
}

void ThreadBase::Fail(const char* what) {
    failed_ = true;
    LogLine("the " + name_ + " thread ended on an exception: " + what);
    // An exception leaving the thread's function would terminate the process.
    try {
        OnRunFailed();
    } catch (...) {
        LogLine("the " + name_ + " thread's owner could not be told of its failure");
    }
}

bool ThreadBase::OnOwnThread() const {
    return current_thread == this;
}

bool ThreadBase::Join(uint32_t timeout_ms) {
    // Tested before locking: another thread may hold join_mutex_ while waiting for this one to
    // finish.
    if (OnOwnThread()) {
        return false;
    }
    std::lock_guard lock(join_mutex_);
    if (!thread_.joinable()) {
        return true;
    }
    {
        std::unique_lock wait(progress_->mutex);
        auto finished = [this] { return progress_->finished; };
        if (timeout_ms == kInfinite) {
            progress_->changed.wait(wait, finished);
        } else if (!progress_->changed.wait_for(wait, std::chrono::milliseconds(timeout_ms),
                                                finished)) {
            // The thread stays joinable after a timeout, so Join can be called again.
            return false;
        }
    }
    thread_.join();
    // The kernel may reuse the id, and SetPriority must not reach a stranger.
    id_ = 0;
    return true;
}

void ThreadBase::Exit() {
    if (OnOwnThread()) {
        throw ThreadExit{};
    }
}

bool ThreadBase::SetPriority(int32_t priority) {
    uint32_t tid = id_.load();
    if (tid == 0) {
        return false;
    }
    return setpriority(PRIO_PROCESS, tid, NiceFromPriority(priority)) == 0;
}

void ThreadBase::Shutdown() {
    // The flag is never cleared: a thread started after Shutdown finds IsStopping true from the
    // outset.
    if (stop_.exchange(true)) {
        return;
    }
    stop_event_.Set();
}

bool SleepFor(uint32_t ms, bool use_event) {
    if (!use_event) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    EventHandle never_signalled;
    return !never_signalled.Wait(ms);
}

}  // namespace torvex
