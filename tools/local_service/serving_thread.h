#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/unique_fd.h"
#include "tools/local_service/connection_gate.h"

struct MHD_Daemon;

namespace torvex::local_service {

// One of the web server's threads. It accepts connections from the listening socket it shares
// with the others, through the gate, into a library daemon of its own that it drives itself, so
// that a connection is accepted, admitted and served on one thread without waking another.
class ServingThread {
public:
    // Takes the daemon (run by its caller, using epoll, without a thread or a listening socket of
    // its own) and stops it when destroyed.
    ServingThread(MHD_Daemon* daemon, int listener, ConnectionGate& gate);
    ~ServingThread();
    ServingThread(const ServingThread&) = delete;
    ServingThread& operator=(const ServingThread&) = delete;

    // False when the thread's waiting cannot be set up.
    bool Start();

private:
    void Run();
    // Takes the next connection, if one waits, and notes whether another may be waiting; rests
    // from accepting when the process is out of sockets.
    void TakeConnection();
    // Takes one connection into the daemon, refusing those beyond the limits on the way: one at
    // a time, so that connections coming together spread over the threads that are free (the
    // listening socket wakes one waiting thread per connection). kAdmitted when one was taken,
    // kRefused when a round of refusals ended with more perhaps waiting.
    ConnectionGate::Outcome AcceptNext();
    // How long the waiting may last: until the daemon's own next work (its idle timeouts) or
    // the end of a rest from accepting, in ms.
    int WaitMs() const;

    MHD_Daemon* const daemon_;
    const int listener_;
    ConnectionGate& gate_;
    platform::UniqueFd poller_;
    platform::UniqueFd stop_event_;
    std::atomic<bool> stop_{false};
    // Set after a connection came: the next is tried for before the thread waits, since under load
    // one usually has (the try costs no more than the wait it saves). The thread's own.
    bool more_may_wait_ = false;
    // While accepting rests; the thread's own.
    std::optional<std::chrono::steady_clock::time_point> resting_until_;
    std::thread thread_;
};

}  // namespace torvex::local_service
