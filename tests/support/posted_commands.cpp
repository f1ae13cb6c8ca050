#include "tests/support/posted_commands.h"

#include <chrono>

namespace torvex::test {

PostedCommands::PostedCommands() {
    worker_.SetDispatcher(this, &PostedCommands::Keep);
    worker_.Start();
}

PostedCommands::~PostedCommands() {
    worker_.Stop();
}

std::unique_ptr<CoreCommand> PostedCommands::Next(int timeout_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                           [this] { return !kept_.empty(); })) {
        return nullptr;
    }
    std::unique_ptr<CoreCommand> command = std::move(kept_.front());
    kept_.pop_front();
    return command;
}

void PostedCommands::Keep(void* context, std::unique_ptr<CoreCommand> command) {
    auto* self = static_cast<PostedCommands*>(context);
    std::lock_guard lock(self->mutex_);
    self->kept_.push_back(std::move(command));
    self->arrived_.notify_all();
}

}  // namespace torvex::test
