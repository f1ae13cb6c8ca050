#include "tools/local_service/serving_thread.h"

#include <microhttpd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "platform/log.h"

namespace torvex::local_service {
namespace {

using Clock = std::chrono::steady_clock;

enum Source : uint64_t { kListener, kDaemon, kStop };

// Connections refused before the daemon's own work is done again, should they keep coming.
constexpr int kRefusalsPerRound = 64;
// How long accepting rests when the process runs out of sockets.
constexpr std::chrono::milliseconds kRest{100};
// The listening socket wakes one waiting thread per connection, not all of them.
constexpr uint32_t kListenerEvents = EPOLLIN | EPOLLEXCLUSIVE;

bool Watch(int poller, int fd, uint32_t events, Source source) {
    epoll_event event{events, {.u64 = source}};
    return epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

ServingThread::ServingThread(MHD_Daemon* daemon, int listener, ConnectionGate& gate)
    : daemon_(daemon), listener_(listener), gate_(gate) {}

ServingThread::~ServingThread() {
    stop_ = true;
    if (stop_event_.valid()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop_event_.get(), &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closes the connections the daemon holds, telling the gate.
    MHD_stop_daemon(daemon_);
}

bool ServingThread::Start() {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    poller_.reset(epoll_create1(EPOLL_CLOEXEC));
    stop_event_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!info || !poller_.valid() || !stop_event_.valid() ||
        !Watch(poller_.get(), listener_, kListenerEvents, kListener) ||
        !Watch(poller_.get(), info->epoll_fd, EPOLLIN, kDaemon) ||
        !Watch(poller_.get(), stop_event_.get(), EPOLLIN, kStop)) {
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void ServingThread::Run() {
    std::array<epoll_event, 3> events{};
    while (!stop_) {
        if (more_may_wait_) {
            TakeConnection();
            if (!more_may_wait_) {
                // None came: the daemon has had its turn since the last one did.
                continue;
            }
        } else {
            const int ready =
                epoll_wait(poller_.get(), events.data(), static_cast<int>(events.size()), WaitMs());
            for (int i = 0; i < ready && !stop_; ++i) {
                if (events[static_cast<std::size_t>(i)].data.u64 == kListener) {
                    TakeConnection();
                }
            }
        }
        if (resting_until_ && Clock::now() >= *resting_until_ &&
            Watch(poller_.get(), listener_, kListenerEvents, kListener)) {
            resting_until_.reset();
        }
        MHD_run(daemon_);
    }
}

void ServingThread::TakeConnection() {
    const ConnectionGate::Outcome outcome = AcceptNext();
    more_may_wait_ = outcome == ConnectionGate::Outcome::kAdmitted ||
                     outcome == ConnectionGate::Outcome::kRefused;
    if (outcome == ConnectionGate::Outcome::kOutOfSockets) {
        // The listening socket stays readable, so it is left out of the waiting a while; the
        // daemon's connections go on meanwhile.
        epoll_ctl(poller_.get(), EPOLL_CTL_DEL, listener_, nullptr);
        resting_until_ = Clock::now() + kRest;
    }
}

ConnectionGate::Outcome ServingThread::AcceptNext() {
    for (int refused = 0; refused < kRefusalsPerRound; ++refused) {
        ConnectionGate::Arrival arrival = gate_.Accept(listener_);
        switch (arrival.outcome) {
            case ConnectionGate::Outcome::kNoneWaiting:
            case ConnectionGate::Outcome::kOutOfSockets:
                return arrival.outcome;
            case ConnectionGate::Outcome::kRefused:
                continue;
            case ConnectionGate::Outcome::kAdmitted:
                break;
        }
        // The daemon closes a socket it cannot take (it runs out of memory) at once, so that
        // another thread may have the number again before the books are told: the serial tells
        // this connection's place from the newer one's.
        const int socket = arrival.socket.release();
        if (MHD_add_connection(daemon_, socket, reinterpret_cast<const sockaddr*>(&arrival.peer),
                               sizeof arrival.peer) != MHD_YES) {
            LogLine("service: the web server could not take a connection");
            gate_.Abandoned(socket, arrival.serial);
        }
        return ConnectionGate::Outcome::kAdmitted;
    }
    return ConnectionGate::Outcome::kRefused;
}

int ServingThread::WaitMs() const {
    // At most a minute, and no longer than accepting rests.
    long long wait = 60'000;
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (MHD_get_timeout(daemon_, &timeout) == MHD_YES) {
        wait = std::min<long long>(wait, static_cast<long long>(timeout));
    }
    if (resting_until_) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*resting_until_ - Clock::now());
        wait = std::clamp<long long>(left.count(), 0, wait);
    }
    return static_cast<int>(wait);
}

}  // namespace torvex::local_service
