#include "tools/local_service/connection_gate.h"

#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace torvex::local_service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
    "Retry-After: 5\r\nConnection: close\r\n\r\n";

void Refuse(platform::UniqueFd socket, bool answer) {
    if (answer) {
        // A fresh socket's buffer takes the few bytes at once; a client gone meanwhile is not ours
        // to wait for.
        send(socket.get(), kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    shutdown(socket.get(), SHUT_WR);
    // The request that has already come is read away, so that the close does not reset the
    // connection before the client has read the refusal.
    char discard[4096];
    for (int i = 0; i < 16 && recv(socket.get(), discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {
    }
}

}  // namespace

platform::UniqueFd ListenOn(const sockaddr_in& address, const ConnectionLimits& limits) {
    platform::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int reuse = 1;
    if (!listener.valid() ||
        setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), limits.backlog) != 0) {
        return {};
    }
    return listener;
}

ConnectionGate::ConnectionGate(const ConnectionLimits& limits, bool answer_refusals)
    : limits_(limits), answer_refusals_(answer_refusals), cutter_([this] { CutOverdue(); }) {}

ConnectionGate::~ConnectionGate() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    cutter_.join();
}

ConnectionGate::Arrival ConnectionGate::Accept(int listener) {
    Arrival arrival;
    std::unique_lock lock(mutex_);
    for (;;) {
        socklen_t length = sizeof arrival.peer;
        arrival.socket.reset(accept4(listener, reinterpret_cast<sockaddr*>(&arrival.peer), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (arrival.socket.valid()) {
            break;
        }
        if (errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return arrival;
        }
        LogLine("service: cannot accept a connection, errno " + std::to_string(errno));
        arrival.outcome = Outcome::kOutOfSockets;
        return arrival;
    }
    // Accepted and admitted under one lock: a connection that came first is decided on first.
    if (const std::optional<uint64_t> serial =
            Admit(arrival.socket.get(), arrival.peer.sin_addr.s_addr)) {
        arrival.outcome = Outcome::kAdmitted;
        arrival.serial = *serial;
        return arrival;
    }
    lock.unlock();
    Refuse(std::move(arrival.socket), answer_refusals_);
    arrival.outcome = Outcome::kRefused;
    return arrival;
}

std::optional<uint64_t> ConnectionGate::Admit(int socket, in_addr_t address) {
    // A number the kernel hands out again belonged to a connection that is closed, even if its
    // owner never told.
    Drop(socket);
    const auto from_address = per_address_.find(address);
    const std::size_t from_there = from_address == per_address_.end() ? 0 : from_address->second;
    if (held_ >= limits_.total || from_there >= limits_.per_address) {
        return std::nullopt;
    }
    ++per_address_[address];
    ++held_;
    if (slots_.size() <= static_cast<std::size_t>(socket)) {
        slots_.resize(static_cast<std::size_t>(socket) + 1);
    }
    slots_[static_cast<std::size_t>(socket)] =
        Slot{address, Clock::now() + limits_.deadline, ++last_serial_, true, true, newest_, -1};
    if (newest_ >= 0) {
        slots_[static_cast<std::size_t>(newest_)].next = socket;
    } else {
        // The cutter, sleeping for one deadline's length while none was listed, wakes before this
        // one's deadline: it need not be woken.
        oldest_ = socket;
    }
    newest_ = socket;
    return last_serial_;
}

void ConnectionGate::Closed(int socket) {
    std::lock_guard lock(mutex_);
    Drop(socket);
}

void ConnectionGate::Abandoned(int socket, uint64_t serial) {
    std::lock_guard lock(mutex_);
    if (static_cast<std::size_t>(socket) < slots_.size() &&
        slots_[static_cast<std::size_t>(socket)].serial == serial) {
        Drop(socket);
    }
}

void ConnectionGate::Drop(int socket) {
    if (socket < 0 || static_cast<std::size_t>(socket) >= slots_.size() ||
        !slots_[static_cast<std::size_t>(socket)].held) {
        return;
    }
    Slot& slot = slots_[static_cast<std::size_t>(socket)];
    Unlink(socket);
    const auto from_address = per_address_.find(slot.address);
    if (from_address != per_address_.end() && --from_address->second == 0) {
        per_address_.erase(from_address);
    }
    --held_;
    slot.held = false;
}

void ConnectionGate::Unlink(int socket) {
    Slot& slot = slots_[static_cast<std::size_t>(socket)];
    if (!slot.listed) {
        return;
    }
    (slot.previous >= 0 ? slots_[static_cast<std::size_t>(slot.previous)].next : oldest_) =
        slot.next;
    (slot.next >= 0 ? slots_[static_cast<std::size_t>(slot.next)].previous : newest_) =
        slot.previous;
    slot.listed = false;
}

void ConnectionGate::CutOverdue() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (oldest_ < 0) {
            // Every connection listed meanwhile is due later than this wakes.
            wake_.wait_for(lock, limits_.deadline);
            continue;
        }
        const Clock::time_point deadline = slots_[static_cast<std::size_t>(oldest_)].deadline;
        if (Clock::now() < deadline) {
            // Should the oldest close meanwhile, this wakes at its deadline and sleeps on to the
            // next one's.
            wake_.wait_until(lock, deadline);
            continue;
        }
        // Its owner closes the socket only after telling Closed, which waits for this lock: the
        // socket is still the connection's own. It stays held until then.
        shutdown(oldest_, SHUT_RDWR);
        Unlink(oldest_);
    }
}

}  // namespace torvex::local_service
