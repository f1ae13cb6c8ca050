#include "tools/local_service/connection_gate.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/log.h"

namespace torvex::local_service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
    "Retry-After: 5\r\nConnection: close\r\n\r\n";

// How long accepting rests when the process runs out of sockets.
constexpr std::chrono::milliseconds kRest{100};
// Connections accepted before the deadlines are looked at again, should they keep coming.
constexpr int kAcceptsPerRound = 256;

}  // namespace

ConnectionGate::ConnectionGate(const ConnectionLimits& limits, bool answer_refusals)
    : limits_(limits), answer_refusals_(answer_refusals) {}

ConnectionGate::~ConnectionGate() {
    Close();
}

bool ConnectionGate::Listen(const sockaddr_in& address) {
    platform::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int reuse = 1;
    if (!listener.valid() ||
        setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), limits_.backlog) != 0) {
        return false;
    }
    listener_ = std::move(listener);
    return true;
}

void ConnectionGate::Open(Taker take) {
    take_ = std::move(take);
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
}

void ConnectionGate::Close() {
    stop_ = true;
    if (listener_.valid()) {
        // Wakes the thread's poll: the listening socket reads as ended.
        shutdown(listener_.get(), SHUT_RDWR);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    listener_.reset();
}

void ConnectionGate::Serve() {
    while (!stop_) {
        pollfd watched{listener_.get(), POLLIN, 0};
        const std::chrono::milliseconds left = CutOverdue();
        const int ready = poll(&watched, 1, left.count() < 0 ? -1 : static_cast<int>(left.count()));
        if (stop_) {
            return;
        }
        if (ready > 0 && !AcceptAll()) {
            // Out of sockets: the listening socket stays readable, so accepting rests a while.
            std::this_thread::sleep_for(kRest);
        }
    }
}

bool ConnectionGate::AcceptAll() {
    for (int round = 0; round < kAcceptsPerRound && !stop_; ++round) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        platform::UniqueFd socket(accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer),
                                          &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return true;
            }
            LogLine("service: cannot accept a connection, errno " + std::to_string(errno));
            return false;
        }
        if (!Admit(socket.get(), peer.sin_addr.s_addr)) {
            Refuse(std::move(socket));
            continue;
        }
        const int taken = socket.release();
        if (!take_(taken, peer)) {
            Closed(taken);
        }
    }
    return true;
}

bool ConnectionGate::Admit(int socket, in_addr_t address) {
    std::lock_guard lock(mutex_);
    // A number the kernel hands out again belonged to a connection that is closed, even if the
    // taker never told.
    Drop(socket);
    const auto from_address = per_address_.find(address);
    const std::size_t held = from_address == per_address_.end() ? 0 : from_address->second;
    if (connections_.size() >= limits_.total || held >= limits_.per_address) {
        return false;
    }
    ++per_address_[address];
    connections_[socket] = Connection{address, Clock::now() + limits_.deadline, false};
    return true;
}

void ConnectionGate::Closed(int socket) {
    std::lock_guard lock(mutex_);
    Drop(socket);
}

void ConnectionGate::Drop(int socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) {
        return;
    }
    const auto from_address = per_address_.find(found->second.address);
    if (from_address != per_address_.end() && --from_address->second == 0) {
        per_address_.erase(from_address);
    }
    connections_.erase(found);
}

std::chrono::milliseconds ConnectionGate::CutOverdue() {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    std::chrono::milliseconds next{-1};
    for (auto& [socket, connection] : connections_) {
        if (connection.cut) {
            continue;
        }
        if (connection.deadline <= now) {
            // The taker closes the socket (and tells Closed) only after this lock is released,
            // so the socket is still the connection's own.
            shutdown(socket, SHUT_RDWR);
            connection.cut = true;
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now);
        next = next.count() < 0 ? left : std::min(next, left);
    }
    return next;
}

void ConnectionGate::Refuse(platform::UniqueFd socket) const {
    if (answer_refusals_) {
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

}  // namespace torvex::local_service
