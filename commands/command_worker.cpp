#include "commands/command_worker.h"

#include <exception>
#include <mutex>
#include <string>

#include "platform/log.h"

namespace torvex {

CommandWorker::~CommandWorker() {
    // Whatever is still queued is dropped undispatched; the stop behind it ends the thread as soon
    // as a handler in progress returns, and the join waits for exactly that.
    {
        std::lock_guard lock(queue_lock_);
        queue_.clear();
        queue_event_.Reset();
    }
    Append(std::make_unique<CoreCommand>(CMD_STOP_WORKER));
    Shutdown();
    Join();
}

void CommandWorker::SetDispatcher(void* context, Dispatcher function) {
    std::lock_guard lock(queue_lock_);
    context_ = context;
    function_ = function;
}

bool CommandWorker::DispatchesTo(const void* context) const {
    std::lock_guard lock(queue_lock_);
    return function_ != nullptr && context_ == context;
}

bool CommandWorker::Post(std::unique_ptr<CoreCommand> command) {
    Append(std::move(command));
    return true;
}

void CommandWorker::Append(std::unique_ptr<CoreCommand> command) {
    bool was_empty;
    {
        std::lock_guard lock(queue_lock_);
        queue_.push_back(std::move(command));
        was_empty = queue_.size() == 1;
    }
    // Signalled after the queue's lock is released, so that the worker it wakes does not wait
    // for the lock at once. A worker that emptied the queue in between finds it empty once.
    if (was_empty) {
        queue_event_.Set();
    }
}

bool CommandWorker::Stop(uint32_t timeout_ms) {
    Append(std::make_unique<CoreCommand>(CMD_STOP_WORKER));
    Shutdown();
    return Join(timeout_ms);
}

size_t CommandWorker::QueuedCount() const {
    std::lock_guard lock(queue_lock_);
    return queue_.size();
}

bool CommandWorker::TakeFront(std::unique_ptr<CoreCommand>& command) {
    std::lock_guard lock(queue_lock_);
    if (queue_.empty()) {
        // Signalled for a command the worker took already.
        queue_event_.Reset();
        return false;
    }
    command = std::move(queue_.front());
    queue_.pop_front();
    if (queue_.empty()) {
        queue_event_.Reset();
    }
    return true;
}

void CommandWorker::Run() {
    for (;;) {
        queue_event_.Wait();
        std::unique_ptr<CoreCommand> command;
        if (!TakeFront(command)) {
            continue;
        }
        if (!command || command->GetType() == CMD_STOP_WORKER) {
            return;
        }
        Dispatch(std::move(command));
    }
}

void CommandWorker::Dispatch(std::unique_ptr<CoreCommand> command) {
    void* context;
    Dispatcher function;
    {
        std::lock_guard lock(queue_lock_);
        context = context_;
        function = function_;
    }
    if (!function) {
        return;
    }
    uint32_t type = command->GetType();
    // One failing command must not end the session's worker.
    try {
        function(context, std::move(command));
    } catch (const std::exception& error) {
        LogLine("command " + std::to_string(type) + " failed: " + error.what());
    } catch (...) {
        LogLine("command " + std::to_string(type) + " failed");
    }
}

}  // namespace torvex
