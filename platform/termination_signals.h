#pragma once

#include <functional>
#include <thread>

#include "platform/unique_fd.h"

namespace torvex::platform {

// Turns SIGINT and SIGTERM into a call on a thread of their own, so that the program ends by its
// ordinary exit path instead of dying where it stands. The signal handler only writes the
// signal's number into a pipe; the watching thread reads it and calls the handler, once per
// signal. One watcher per process; the dispositions go back to the default with it.
class TerminationSignals {
public:
    using Handler = std::function<void(int signal)>;

    explicit TerminationSignals(Handler handler);
    ~TerminationSignals();

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe, the handlers or the thread could not be set up: signals then end
    // the program as they would without a watcher.
    bool Watching() const { return thread_.joinable(); }

private:
    void Watch();

    Handler handler_;
    UniqueFd read_end_;
    UniqueFd write_end_;
    std::thread thread_;
};

}  // namespace torvex::platform
