#include "tools/local_service/connection_gate.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "platform/log.h"

namespace torvex::local_service {
namespace {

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

// How much of a waiting request is looked at to see whether it has come whole: more than any
// request of our clients but an upload.
constexpr std::size_t kPeekBytes = 16 * 1024;

// The value of the head's Content-Length (0 without one); none for a head whose body's length
// cannot be told from it.
std::optional<std::size_t> BodyLength(std::string_view head) {
    std::optional<std::size_t> length = 0;
    for (std::size_t line = head.find("\r\n"); line != std::string_view::npos;) {
        const std::size_t start = line + 2;
        const std::size_t end = std::min(head.find("\r\n", start), head.size());
        const std::string_view text = head.substr(start, end - start);
        const std::size_t colon = text.find(':');
        const std::string name = ToLower(text.substr(0, colon));
        if (name == "transfer-encoding") {
            return std::nullopt;
        }
        if (name == "content-length" && colon != std::string_view::npos) {
            std::string value(text.substr(colon + 1));
            Trim(value, " \t");
            if (value.empty() || value.size() > 9 || !IsAllDigits(value)) {
                return std::nullopt;
            }
            length = std::stoul(value);
        }
        line = end < head.size() ? end : std::string_view::npos;
    }
    return length;
}

// Whether the request waiting on the socket has come whole. Nothing is taken from the socket.
bool ArrivedWhole(int socket) {
    std::array<char, kPeekBytes> bytes;
    const ssize_t got = recv(socket, bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
    return got > 0 && IsWholeRequest({bytes.data(), static_cast<std::size_t>(got)});
}

}  // namespace

bool IsWholeRequest(std::string_view bytes) {
    const std::size_t head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string_view::npos) {
        return false;
    }
    const std::optional<std::size_t> body = BodyLength(bytes.substr(0, head_end));
    return body && bytes.size() >= head_end + 4 + *body;
}

platform::UniqueFd ListenOn(const sockaddr_in& address, const ConnectionLimits& limits) {
    platform::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int reuse = 1;
    // A connection is handed over when its first bytes come: by then a client of ours has
    // written its whole request, and a silent one holds no place.
    const int defer_seconds =
        static_cast<int>(std::chrono::ceil<std::chrono::seconds>(limits.line_gap).count());
    if (!listener.valid() ||
        setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        setsockopt(listener.get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds,
                   sizeof defer_seconds) != 0 ||
        bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), limits.backlog) != 0) {
        return {};
    }
    return listener;
}

ConnectionGate::ConnectionGate(const ConnectionLimits& limits, bool answer_refusals)
    : limits_(limits),
      answer_refusals_(answer_refusals),
      shortest_(std::min({limits.deadline, limits.request_deadline, limits.line_gap})),
      cutter_([this] { CutOverdue(); }) {}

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
    if (from_there >= limits_.per_address) {
        return std::nullopt;
    }
    const std::size_t kept = limits_.Reserved();
    bool reserved = false;
    if (held_ - held_reserved_ >= limits_.total - kept) {
        if (held_reserved_ >= kept || !ArrivedWhole(socket)) {
            return std::nullopt;
        }
        reserved = true;
    }
    ++per_address_[address];
    ++held_;
    held_reserved_ += reserved ? 1 : 0;
    if (slots_.size() <= static_cast<std::size_t>(socket)) {
        slots_.resize(static_cast<std::size_t>(socket) + 1);
    }
    Slot& slot = slots_[static_cast<std::size_t>(socket)];
    const Clock::time_point now = Clock::now();
    slot = Slot{address, ++last_serial_, true, reserved, false, false, now, now, 0, {}};
    // Due no sooner than the shortest time from now: the cutter, which never sleeps longer than
    // that, need not be woken.
    Relist(socket, slot);
    return last_serial_;
}

ConnectionGate::Slot* ConnectionGate::Listed(int socket) {
    if (socket < 0 || static_cast<std::size_t>(socket) >= slots_.size()) {
        return nullptr;
    }
    Slot& slot = slots_[static_cast<std::size_t>(socket)];
    return slot.held && slot.listed ? &slot : nullptr;
}

void ConnectionGate::Relist(int socket, Slot& slot) {
    const Clock::time_point due = DueOf(slot);
    if (!slot.listed) {
        due_.emplace(due, socket);
    } else if (due != slot.due) {
        // The entry moves in its own node: each step of every request comes here.
        auto entry = due_.extract({slot.due, socket});
        entry.value().first = due;
        due_.insert(std::move(entry));
    }
    slot.due = due;
    slot.listed = true;
}

ConnectionGate::Clock::time_point ConnectionGate::DueOf(const Slot& slot) const {
    const Clock::time_point end = slot.opened + limits_.deadline;
    if (slot.whole) {
        return end;
    }
    return std::min(
        {end, slot.opened + limits_.request_deadline, slot.last_step + limits_.line_gap});
}

void ConnectionGate::HeadStep(int socket) {
    std::lock_guard lock(mutex_);
    if (Slot* slot = Listed(socket)) {
        slot->last_step = Clock::now();
        Relist(socket, *slot);
    }
}

void ConnectionGate::BodyArrived(int socket, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    Slot* slot = Listed(socket);
    if (slot == nullptr) {
        return;
    }
    slot->body_since_step += bytes;
    if (slot->body_since_step >= kLineBytes) {
        slot->body_since_step = 0;
        slot->last_step = Clock::now();
        Relist(socket, *slot);
    }
}

void ConnectionGate::RequestWhole(int socket) {
    std::lock_guard lock(mutex_);
    if (Slot* slot = Listed(socket); slot != nullptr && !slot->whole) {
        slot->whole = true;
        Relist(socket, *slot);
    }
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
    Unlist(socket);
    const auto from_address = per_address_.find(slot.address);
    if (from_address != per_address_.end() && --from_address->second == 0) {
        per_address_.erase(from_address);
    }
    --held_;
    held_reserved_ -= slot.reserved ? 1 : 0;
    slot.held = false;
}

void ConnectionGate::Unlist(int socket) {
    Slot& slot = slots_[static_cast<std::size_t>(socket)];
    if (slot.listed) {
        due_.erase({slot.due, socket});
        slot.listed = false;
    }
}

void ConnectionGate::CutOverdue() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // Every connection listed or moved on meanwhile is due at least the shortest time after
        // that: sleeping no longer than it, this is never woken for one.
        const Clock::time_point now = Clock::now();
        if (due_.empty() || due_.begin()->first > now) {
            // A copy: the listed time may go while this waits.
            const Clock::time_point until =
                due_.empty() ? now + shortest_ : std::min(now + shortest_, due_.begin()->first);
            wake_.wait_until(lock, until);
            continue;
        }
        // Its owner closes the socket only after telling Closed, which waits for this lock: the
        // socket is still the connection's own. It stays held until then.
        const int socket = due_.begin()->second;
        shutdown(socket, SHUT_RDWR);
        Unlist(socket);
    }
}

}  // namespace torvex::local_service
