#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace torvex::test {

// One system call of a traced program, as it returned.
struct SyscallReturn {
    uint64_t number = 0;  // SYS_...
    std::array<uint64_t, 6> args{};
    int64_t value = 0;  // the result; -errno when it failed
};

// A program run under ptrace and followed system call by system call, so that a test can hold
// it at an exact point (say, right after it took a lock) while it starts another. Only the
// program's first thread is followed. A program that neither stops nor ends within the limit is
// killed, and so is one still running when the object goes.
class TracedProgram {
public:
    // environment: "NAME=value" entries, the program's whole environment.
    TracedProgram(const std::string& path, const std::vector<std::string>& environment,
                  std::chrono::seconds limit = std::chrono::seconds(60));
    ~TracedProgram();

    TracedProgram(const TracedProgram&) = delete;
    TracedProgram& operator=(const TracedProgram&) = delete;

    // False when the program could not be started under a tracer (tests then skip).
    bool Started() const { return started_; }

    // Lets the program run until a system call returns that stop accepts (true: the program is
    // held right there) or until it ends (false).
    bool RunUntilReturn(const std::function<bool(const SyscallReturn&)>& stop);

    // Lets the program run on, no longer traced, and waits for its end. Its exit status, or
    // nullopt when it did not exit by itself (killed, or by a signal).
    std::optional<int> Finish();

private:
    // Records how the program ended when status says it did; true then.
    bool Ended(int status);
    void Watch(std::chrono::seconds limit);

    pid_t pid_ = -1;
    bool started_ = false;
    bool running_ = false;
    std::optional<int> exit_status_;

    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watchdog_;
};

// The environment of this process with the given entries ("NAME=value") put in or replaced.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes);

}  // namespace torvex::test
