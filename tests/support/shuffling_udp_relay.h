#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace torvex::test {

// Stands between two UDP endpoints a and b whose addresses it is told: a sends to PortFacingA,
// b to PortFacingB, both on the relay's address, and each sees the other's datagrams come from
// there. Its policy may drop a datagram, pass it twice, or hold it back until a few later ones
// in the same direction have passed, which reorders them. MoveFacingB makes b see a's side
// come from a new port, as when a NAT maps a peer anew.
class ShufflingUdpRelay {
public:
    enum class Direction { kToA, kToB };
    enum class Action { kPass, kDrop, kDuplicate, kHold };
    // Runs on the relay's thread only.
    using Policy = std::function<Action(Direction, std::span<const uint8_t>)>;

    ShufflingUdpRelay(const std::string& relay_ip, const std::string& a_ip, uint16_t a_port,
                      const std::string& b_ip, uint16_t b_port, Policy policy);
    ~ShufflingUdpRelay();

    ShufflingUdpRelay(const ShufflingUdpRelay&) = delete;
    ShufflingUdpRelay& operator=(const ShufflingUdpRelay&) = delete;

    bool IsOpen() const { return thread_.joinable(); }
    uint16_t PortFacingA() const { return port_facing_a_; }
    uint16_t PortFacingB() const { return port_facing_b_.load(); }
    // False when no new socket could be bound.
    bool MoveFacingB();

private:
    struct Held {
        std::vector<uint8_t> bytes;
        int passes_left = 0;
    };

    void Serve();
    void Forward(Direction direction, std::span<const uint8_t> bytes);
    void ReleaseHeld(Direction direction);

    Policy policy_;
    std::string relay_ip_;
    std::vector<uint8_t> a_address_;
    std::vector<uint8_t> b_address_;
    uint16_t port_facing_a_ = 0;
    std::atomic<uint16_t> port_facing_b_ = 0;
    platform::UniqueFd facing_a_;
    std::mutex facing_b_lock_;
    platform::UniqueFd facing_b_;
    // Sockets that faced b before a move: kept open so that the relay's poll never sees a
    // descriptor closed under it.
    std::vector<platform::UniqueFd> retired_;
    platform::UniqueFd wake_;
    std::atomic<bool> stop_ = false;
    std::deque<Held> held_[2];
    uint32_t hold_counter_ = 0;
    std::thread thread_;
};

}  // namespace torvex::test
