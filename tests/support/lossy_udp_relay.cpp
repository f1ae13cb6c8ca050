#include "tests/support/lossy_udp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>

namespace torvex::test {
namespace {

// A UDP socket bound to a free port of the address, and that port.
platform::UniqueFd BindAny(const std::string& ip, uint16_t& port) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &local.sin_addr);
    socklen_t length = sizeof local;
    const int buffer = 1 << 20;
    if (!fd.valid() || bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0) {
        return platform::UniqueFd();
    }
    port = ntohs(local.sin_port);
    return fd;
}

}  // namespace

LossyUdpRelay::LossyUdpRelay(const std::string& sender_ip, const std::string& receiver_ip,
                             Filter filter)
    : filter_(std::move(filter)),
      from_sender_(BindAny(receiver_ip, port_for_sender_)),
      from_receiver_(BindAny(sender_ip, port_for_receiver_)),
      stop_(eventfd(0, EFD_CLOEXEC)) {
    if (from_sender_.valid() && from_receiver_.valid() && stop_.valid()) {
        thread_ = std::thread([this] { Serve(); });
    }
}

LossyUdpRelay::~LossyUdpRelay() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
}

void LossyUdpRelay::Serve() {
    // Each side's address as learned from what it sent; a datagram is passed on only once the
    // other side has been heard from.
    sockaddr_in sender{};
    sockaddr_in receiver{};
    std::array<uint8_t, 65536> buffer;
    pollfd fds[3] = {{stop_.get(), POLLIN, 0},
                     {from_sender_.get(), POLLIN, 0},
                     {from_receiver_.get(), POLLIN, 0}};
    while (poll(fds, 3, -1) >= 0 && fds[0].revents == 0) {
        for (int side = 1; side <= 2; ++side) {
            if ((fds[side].revents & POLLIN) == 0) {
                continue;
            }
            const bool to_receiver = side == 1;
            sockaddr_in& from = to_receiver ? sender : receiver;
            const sockaddr_in& to = to_receiver ? receiver : sender;
            socklen_t length = sizeof from;
            const ssize_t size = recvfrom(fds[side].fd, buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&from), &length);
            const auto direction = to_receiver ? Direction::kToReceiver : Direction::kToSender;
            if (size < 0 || to.sin_port == 0 ||
                filter_(direction, std::span(buffer.data(), static_cast<std::size_t>(size)))) {
                continue;
            }
            // Out through the other socket, so that it comes from the address the peer expects.
            const int out = to_receiver ? from_receiver_.get() : from_sender_.get();
            sendto(out, buffer.data(), static_cast<std::size_t>(size), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }
}

}  // namespace torvex::test
