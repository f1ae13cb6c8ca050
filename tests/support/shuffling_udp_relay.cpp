#include "tests/support/shuffling_udp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

#include "tests/support/udp_relay_socket.h"

namespace torvex::test {
namespace {

sockaddr_in Address(const std::string& ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

std::vector<uint8_t> AsBytes(const sockaddr_in& address) {
    std::vector<uint8_t> bytes(sizeof address);
    std::memcpy(bytes.data(), &address, sizeof address);
    return bytes;
}

}  // namespace

ShufflingUdpRelay::ShufflingUdpRelay(const std::string& relay_ip, const std::string& a_ip,
                                     uint16_t a_port, const std::string& b_ip, uint16_t b_port,
                                     Policy policy)
    : policy_(std::move(policy)),
      relay_ip_(relay_ip),
      a_address_(AsBytes(Address(a_ip, a_port))),
      b_address_(AsBytes(Address(b_ip, b_port))),
      facing_a_(BindRelaySocket(relay_ip, port_facing_a_)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    uint16_t port = 0;
    facing_b_ = BindRelaySocket(relay_ip, port);
    port_facing_b_ = port;
    if (facing_a_.valid() && facing_b_.valid() && wake_.valid()) {
        thread_ = std::thread([this] { Serve(); });
    }
}

ShufflingUdpRelay::~ShufflingUdpRelay() {
    if (thread_.joinable()) {
        stop_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
        thread_.join();
    }
}

bool ShufflingUdpRelay::MoveFacingB() {
    uint16_t port = 0;
    platform::UniqueFd moved = BindRelaySocket(relay_ip_, port);
    if (!moved.valid()) {
        return false;
    }
    {
        std::lock_guard lock(facing_b_lock_);
        retired_.push_back(std::move(facing_b_));
        facing_b_ = std::move(moved);
    }
    port_facing_b_ = port;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
    return true;
}

void ShufflingUdpRelay::Serve() {
    std::array<uint8_t, 65536> buffer;
    while (!stop_) {
        int b_socket = -1;
        {
            std::lock_guard lock(facing_b_lock_);
            b_socket = facing_b_.get();
        }
        pollfd fds[3] = {
            {wake_.get(), POLLIN, 0}, {facing_a_.get(), POLLIN, 0}, {b_socket, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read_count = read(wake_.get(), &count, sizeof count);
            continue;
        }
        for (int side = 1; side <= 2; ++side) {
            if ((fds[side].revents & POLLIN) == 0) {
                continue;
            }
            const ssize_t size = recv(fds[side].fd, buffer.data(), buffer.size(), 0);
            if (size < 0) {
                continue;
            }
            const Direction direction = side == 1 ? Direction::kToB : Direction::kToA;
            const std::span<const uint8_t> bytes(buffer.data(), static_cast<std::size_t>(size));
            switch (policy_(direction, bytes)) {
                case Action::kDrop:
                    break;
                case Action::kHold:
                    // Released after one to three later datagrams of the same direction.
                    held_[static_cast<int>(direction)].push_back(Held{
                        {bytes.begin(), bytes.end()}, static_cast<int>(1 + hold_counter_++ % 3)});
                    break;
                case Action::kDuplicate:
                    Forward(direction, bytes);
                    Forward(direction, bytes);
                    ReleaseHeld(direction);
                    break;
                case Action::kPass:
                    Forward(direction, bytes);
                    ReleaseHeld(direction);
                    break;
            }
        }
    }
}

void ShufflingUdpRelay::Forward(Direction direction, std::span<const uint8_t> bytes) {
    const bool to_b = direction == Direction::kToB;
    const std::vector<uint8_t>& to = to_b ? b_address_ : a_address_;
    int out = facing_a_.get();
    if (to_b) {
        std::lock_guard lock(facing_b_lock_);
        out = facing_b_.get();
    }
    sendto(out, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(to.data()),
           static_cast<socklen_t>(to.size()));
}

void ShufflingUdpRelay::ReleaseHeld(Direction direction) {
    std::deque<Held>& held = held_[static_cast<int>(direction)];
    for (auto it = held.begin(); it != held.end();) {
        if (--it->passes_left > 0) {
            ++it;
            continue;
        }
        Forward(direction, it->bytes);
        it = held.erase(it);
    }
}

}  // namespace torvex::test
