#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "net/stun_record.h"

namespace torvex {

// How the computer is reached from the Internet, as the NAT tests classify it.
constexpr int32_t NAT_UNKNOWN = 0;  // not determined; the tests never give it
constexpr int32_t NAT_OPEN = 1;
constexpr int32_t NAT_FULL_CONE = 2;
constexpr int32_t NAT_RESTRICTED = 3;
constexpr int32_t NAT_PORT_RESTRICTED = 4;
constexpr int32_t NAT_SYMMETRIC = 5;
constexpr int32_t NAT_SYMMETRIC_FIREWALL = 6;
constexpr int32_t NAT_BLOCKED = 7;  // the server never answered
constexpr int32_t NAT_FAILURE = 8;  // no test sockets, or waiting failed

// The test numbers, carried in byte 0 of each request's transaction id.
constexpr int kStunTestI = 1;
constexpr int kStunTestII = 2;
constexpr int kStunTestIII = 3;
constexpr int kStunTestI2 = 10;
constexpr int kStunTestHairpin = 11;

// The pacing of a NAT test. The defaults are the program's own; tests shorten them.
struct NatTestTimings {
    // The first wait, and the first after test I's answer, which sends the follow-up tests.
    std::chrono::milliseconds first_wait{0};
    std::chrono::milliseconds wait{150};
    // Waits without any datagram before the test ends.
    int quiet_passes = 7;
    // Pause after each request, so that one round does not arrive as a burst.
    std::chrono::milliseconds send_gap{10};
    // The whole exchange ends by then, whatever arrives: stray datagrams cannot hold it open.
    std::chrono::milliseconds limit{8000};
};

// Runs the classic tests of RFC 3489 from a local port p and the one above it against a STUN
// server, and classifies the NAT in front of this computer.
class StunClient {
public:
    // Whether an address (host order) is one of this computer's own. The mapped address seen by
    // the server decides "behind a NAT" this way.
    using OwnAddressProbe = std::function<bool(uint32_t address)>;

    struct Settings {
        NatTestTimings timings;
        // Empty: an address is this computer's when a socket can be bound to it.
        OwnAddressProbe own_address;
    };

    StunClient() = default;
    explicit StunClient(Settings settings) : settings_(std::move(settings)) {}

    // Returns a NAT_* code. p of 0 picks a random port. The test sockets bind bind_address (or
    // mapped's address on entry, unless that is 0 or 127.0.0.1) and are closed on return; a
    // socket the caller holds bound on the port (held_socket, -1 for none) serves as the first,
    // and stays open.
    // Outputs may be null; mapped_port is written only together with preserve_port. An answer
    // counts only when its whole transaction id is one this run sent on that socket, its type
    // fits the test and it came from where the test's answer must come from.
    int RunNatTest(const StunEndpoint& server, bool verbose, bool* preserve_port, bool* hairpin,
                   int port, StunEndpoint* mapped, int* mapped_port,
                   const std::string& bind_address, int held_socket = -1) const;

    // Builds, encodes and sends one test request; id receives its transaction id.
    static bool SendTest(int socket, const StunEndpoint& destination, std::string_view user_name,
                         std::string_view password, int test_number, bool verbose,
                         StunTransactionId& id);

private:
    Settings settings_;
};

}  // namespace torvex
