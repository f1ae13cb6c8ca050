#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "commands/command_worker.h"

namespace torvex::test {

// Runs a real command worker and keeps what it is given, for tests of the engines that post.
class PostedCommands {
public:
    PostedCommands();
    ~PostedCommands();

    PostedCommands(const PostedCommands&) = delete;
    PostedCommands& operator=(const PostedCommands&) = delete;

    CommandWorker* Worker() { return &worker_; }

    // The next command, or null when none came within the time-out.
    std::unique_ptr<CoreCommand> Next(int timeout_ms);

    // The next command of that type as its class, skipping others; null when none came in time.
    template <class Command>
    std::unique_ptr<Command> NextOf(uint32_t type, int timeout_ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            std::unique_ptr<CoreCommand> command = Next(static_cast<int>(left.count()) + 1);
            if (command != nullptr && command->GetType() == type) {
                return std::unique_ptr<Command>(static_cast<Command*>(command.release()));
            }
        }
        return nullptr;
    }

private:
    static void Keep(void* context, std::unique_ptr<CoreCommand> command);

    CommandWorker worker_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::unique_ptr<CoreCommand>> kept_;
};

}  // namespace torvex::test
