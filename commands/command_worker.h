#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "commands/core_command.h"
#include "foundation/event_handle.h"
#include "foundation/q_lock.h"
#include "foundation/thread_base.h"

namespace torvex {

// The one thread that runs the core's commands, one at a time, in the order they were posted.
class CommandWorker : public ThreadBase {
public:
    // Runs one command; the command is the dispatcher's to keep or drop.
    using Dispatcher = void (*)(void* context, std::unique_ptr<CoreCommand> command);

    CommandWorker() : ThreadBase("command worker") {}
    ~CommandWorker() override;

    // A null context and function detach the dispatcher: commands are then dropped undispatched.
    void SetDispatcher(void* context, Dispatcher function);
    // True when commands are dispatched with this context.
    bool DispatchesTo(const void* context) const;

    // Appends a command at the back of the queue; never blocks on the worker.
    bool Post(std::unique_ptr<CoreCommand> command);

    // Queues a stop behind everything posted so far and waits up to timeout_ms for the thread to
    // end. True when it has ended.
    bool Stop(uint32_t timeout_ms = kInfinite);

    size_t QueuedCount() const;

    // Signalled while the queue holds commands.
    const EventHandle& QueueEvent() const { return queue_event_; }

protected:
    void Run() override;

private:
    // Appends without waking the worker unless the queue was empty.
    void Append(std::unique_ptr<CoreCommand> command);
    // False when the queue is empty.
    bool TakeFront(std::unique_ptr<CoreCommand>& command);
    void Dispatch(std::unique_ptr<CoreCommand> command);

    EventHandle queue_event_;
    mutable qLock queue_lock_;
    std::deque<std::unique_ptr<CoreCommand>> queue_;
    void* context_ = nullptr;
    Dispatcher function_ = nullptr;
};

}  // namespace torvex
