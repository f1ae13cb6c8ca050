#include "tests/support/traced_program.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace torvex::test {
namespace {

constexpr int kCannotTrace = 126;
constexpr int kSyscallStop = SIGTRAP | 0x80;

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

TracedProgram::TracedProgram(const std::string& path, const std::vector<std::string>& environment,
                             std::chrono::seconds limit) {
    std::vector<char*> env;
    for (const std::string& entry : environment) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};

    pid_ = ::fork();
    if (pid_ < 0) {
        return;
    }
    if (pid_ == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(kCannotTrace);
        }
        ::execve(path.c_str(), argv, env.data());
        ::_exit(127);
    }
    running_ = true;
    watchdog_ = std::thread([this, limit] { Watch(limit); });
    // A traced program stops with SIGTRAP once its new image is loaded.
    const int status = WaitFor(pid_);
    if (Ended(status) || !WIFSTOPPED(status)) {
        return;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    started_ = true;
}

TracedProgram::~TracedProgram() {
    if (running_) {
        ::kill(pid_, SIGKILL);
        Ended(WaitFor(pid_));
    }
    if (watchdog_.joinable()) {
        watchdog_.join();
    }
}

bool TracedProgram::RunUntilReturn(const std::function<bool(const SyscallReturn&)>& stop) {
    SyscallReturn call;
    int signal = 0;
    while (running_) {
        if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(signal)) != 0) {
            return false;
        }
        signal = 0;
        const int status = WaitFor(pid_);
        if (Ended(status)) {
            return false;
        }
        if (WSTOPSIG(status) != kSyscallStop) {
            signal = WSTOPSIG(status);  // the program's own signal, delivered on the next step
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0) {
            return false;
        }
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            call.number = info.entry.nr;
            for (std::size_t i = 0; i < call.args.size(); ++i) {
                call.args[i] = info.entry.args[i];
            }
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
            call.value = info.exit.rval;
            if (stop(call)) {
                return true;
            }
        }
    }
    return false;
}

std::optional<int> TracedProgram::Finish() {
    if (running_) {
        ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
        Ended(WaitFor(pid_));
    }
    return exit_status_;
}

bool TracedProgram::Ended(int status) {
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        return false;
    }
    running_ = false;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    if (WIFEXITED(status) && WEXITSTATUS(status) != kCannotTrace) {
        exit_status_ = WEXITSTATUS(status);
    }
    return true;
}

void TracedProgram::Watch(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
        ::kill(pid_, SIGKILL);
    }
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> out;
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& change : changes) {
            replaced = replaced || name_of(change) == name_of(text);
        }
        if (!replaced) {
            out.push_back(text);
        }
    }
    out.insert(out.end(), changes.begin(), changes.end());
    return out;
}

}  // namespace torvex::test
