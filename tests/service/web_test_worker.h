#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "commands/command_worker.h"
#include "service/web_response_command.h"

namespace torvex {

// A running command worker that keeps every command it is handed, for tests to inspect.
class WebTestWorker {
public:
    WebTestWorker() {
        worker.SetDispatcher(this, &WebTestWorker::Keep);
        worker.Start();
    }
    ~WebTestWorker() { worker.Stop(); }

    // True once at least `count` commands have arrived.
    bool WaitFor(size_t count, uint32_t timeout_ms) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return commands_.size() >= count; });
    }

    size_t Count() {
        std::lock_guard lock(mutex_);
        return commands_.size();
    }

    // The n-th command as a completion; null when it is of another type.
    const WebResponseCommand* Response(size_t n) {
        std::lock_guard lock(mutex_);
        if (n >= commands_.size() || commands_[n]->GetType() != CMD_WEB_RESPONSE) {
            return nullptr;
        }
        return static_cast<const WebResponseCommand*>(commands_[n].get());
    }

    CommandWorker worker;

private:
    static void Keep(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<WebTestWorker*>(context);
        {
            std::lock_guard lock(self->mutex_);
            self->commands_.push_back(std::move(command));
        }
        self->arrived_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::unique_ptr<CoreCommand>> commands_;
};

}  // namespace torvex
