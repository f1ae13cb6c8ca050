#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace torvex::test {

// Passes UDP datagrams between a sender and a receiver on loopback and drops those its filter
// picks. It faces the receiver from the sender's address and the sender from the receiver's, so
// each side sees datagrams from its peer's address; each side's own port is learned from the first
// datagram it sends to the relay. The filter runs on the relay's thread only.
class LossyUdpRelay {
public:
    enum class Direction { kToReceiver, kToSender };
    // True drops the datagram.
    using Filter = std::function<bool(Direction, std::span<const uint8_t>)>;

    LossyUdpRelay(const std::string& sender_ip, const std::string& receiver_ip, Filter filter);
    ~LossyUdpRelay();

    LossyUdpRelay(const LossyUdpRelay&) = delete;
    LossyUdpRelay& operator=(const LossyUdpRelay&) = delete;

    bool IsOpen() const { return thread_.joinable(); }
    // Where the sender sends, on the receiver's address.
    uint16_t PortForSender() const { return port_for_sender_; }
    // Where the receiver sends, on the sender's address.
    uint16_t PortForReceiver() const { return port_for_receiver_; }

private:
    void Serve();

    Filter filter_;
    // Set while the sockets below are bound, so declared before them.
    uint16_t port_for_sender_ = 0;
    uint16_t port_for_receiver_ = 0;
    platform::UniqueFd from_sender_;    // bound on the receiver's address
    platform::UniqueFd from_receiver_;  // bound on the sender's address
    platform::UniqueFd stop_;
    std::thread thread_;
};

// Drops a share of datagrams at random; the same seed drops the same ones.
class RandomLoss {
public:
    RandomLoss(double share, uint32_t seed) : share_(share), random_(seed) {}
    bool operator()() { return std::uniform_real_distribution<double>(0, 1)(random_) < share_; }

private:
    double share_;
    std::mt19937 random_;
};

}  // namespace torvex::test
