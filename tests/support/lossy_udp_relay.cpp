#include "tests/support/lossy_udp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>

#include "tests/support/udp_relay_socket.h"

namespace torvex::test {

LossyUdpRelay::LossyUdpRelay(const std::string& sender_ip, const std::string& receiver_ip,
                             Filter filter)
    : filter_(std::move(filter)),
      from_sender_(BindRelaySocket(receiver_ip, port_for_sender_)),
      from_receiver_(BindRelaySocket(sender_ip, port_for_receiver_)),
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
