#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/log.h"

namespace torvex::platform {
namespace {

// The pipe's write end for the signal handler; -1 while no watcher exists.
std::atomic<int> signal_pipe{-1};

// A byte that is no signal's number: the watcher's own request to end.
constexpr unsigned char kStopByte = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM};

extern "C" void OnTerminationSignal(int signal) {
    const int saved_errno = errno;
    const int fd = signal_pipe.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a request to end; nothing more is needed.
        static_cast<void>(::write(fd, &byte, 1));
    }
    errno = saved_errno;
}

void SetDisposition(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

TerminationSignals::TerminationSignals(Handler handler) : handler_(std::move(handler)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        LogLine("termination signals cannot be watched: no pipe");
        return;
    }
    read_end_ = UniqueFd(fds[0]);
    write_end_ = UniqueFd(fds[1]);
    // The reading end blocks; only the handler's end must never block.
    ::fcntl(read_end_.get(), F_SETFL, 0);
    try {
        thread_ = std::thread(&TerminationSignals::Watch, this);
    } catch (const std::system_error&) {
        LogLine("termination signals cannot be watched: no thread");
        return;
    }
    signal_pipe = write_end_.get();
    SetDisposition(&OnTerminationSignal);
}

TerminationSignals::~TerminationSignals() {
    if (!thread_.joinable()) {
        return;
    }
    SetDisposition(SIG_DFL);
    signal_pipe = -1;
    const unsigned char stop = kStopByte;
    // The pipe is empty or holds signals still to hand over; the stop byte waits behind them.
    while (::write(write_end_.get(), &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
}

void TerminationSignals::Watch() {
    for (;;) {
        unsigned char byte = kStopByte;
        const ssize_t got = ::read(read_end_.get(), &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || byte == kStopByte) {
            return;
        }
        handler_(byte);
    }
}

}  // namespace torvex::platform
