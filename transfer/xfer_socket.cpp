#include "transfer/xfer_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace torvex {
namespace {

sockaddr_in ToSockaddr(const XferAddress& address) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = address.ip;
    out.sin_port = htons(address.port);
    return out;
}

timespec ToTimespec(XferClock::duration duration) {
    const auto nanos = std::max<int64_t>(0, std::chrono::nanoseconds(duration).count());
    return timespec{static_cast<time_t>(nanos / 1'000'000'000),
                    static_cast<long>(nanos % 1'000'000'000)};
}

}  // namespace

std::optional<XferAddress> XferAddress::Parse(const std::string& ip_text, uint32_t port) {
    in_addr parsed{};
    if (port > 0xFFFF || inet_pton(AF_INET, ip_text.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    return XferAddress{parsed.s_addr, static_cast<uint16_t>(port)};
}

bool XferSocket::Open(const XferAddress& local) {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    platform::UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!socket.valid() || !wake.valid()) {
        return false;
    }
    const sockaddr_in bound = ToSockaddr(local);
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        return false;
    }
    const int buffer = kReceiveBuffer;
    if (setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0) {
        return false;
    }
    sockaddr_in actual{};
    socklen_t length = sizeof actual;
    if (getsockname(socket.get(), reinterpret_cast<sockaddr*>(&actual), &length) != 0) {
        return false;
    }
    local_port_ = ntohs(actual.sin_port);
    socket_ = std::move(socket);
    wake_ = std::move(wake);
    return true;
}

void XferSocket::Close() {
    socket_.reset();
    wake_.reset();
    local_port_ = 0;
}

XferSocket::WaitResult XferSocket::Wait(XferClock::time_point deadline) {
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {socket_.get(), POLLIN, 0}};
    int ready = -1;
    do {
        const timespec timeout = ToTimespec(deadline - XferClock::now());
        ready = ppoll(fds, 2, &timeout, nullptr);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return WaitResult::kFailed;
    }
    if (fds[0].revents != 0) {
        return WaitResult::kWoken;
    }
    if (ready == 0) {
        return WaitResult::kTimedOut;
    }
    return (fds[1].revents & POLLIN) != 0 ? WaitResult::kDatagram : WaitResult::kFailed;
}

bool XferSocket::Sleep(XferClock::duration duration) {
    pollfd fd{wake_.get(), POLLIN, 0};
    const auto until = XferClock::now() + duration;
    while (true) {
        const timespec timeout = ToTimespec(until - XferClock::now());
        const int ready = ppoll(&fd, 1, &timeout, nullptr);
        if (ready > 0) {
            return false;
        }
        if (ready == 0 || errno != EINTR) {
            return true;
        }
    }
}

void XferSocket::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
}

std::optional<std::size_t> XferSocket::Receive(XferWire& wire, XferAddress& source, int& error) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t length = recvfrom(socket_.get(), wire.data(), wire.size(), MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length < 0) {
        error = errno;
        return std::nullopt;
    }
    source = XferAddress{from.sin_addr.s_addr, ntohs(from.sin_port)};
    return static_cast<std::size_t>(length);
}

bool XferSocket::Send(const UdpXferPacket& packet, const Blowfish* cipher, const XferAddress& to) {
    const XferWire wire = EncodeXferPacket(packet, cipher);
    const sockaddr_in target = ToSockaddr(to);
    const ssize_t sent = sendto(socket_.get(), wire.data(), wire.size(), 0,
                                reinterpret_cast<const sockaddr*>(&target), sizeof target);
    return sent == static_cast<ssize_t>(wire.size());
}

}  // namespace torvex
