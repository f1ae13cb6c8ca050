#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace torvex {

// The client's UDP functions. Sockets are plain descriptors that the caller closes; addresses and
// ports are in host order. Failures are results plus one diagnostic line.
class StunSocket {
public:
    // A UDP socket bound to port (0: any free one) on bind_address, or on any address when that
    // is empty. An interface_address other than 0 and 127.0.0.1 is bound instead. -1 on failure.
    static int Open(uint16_t port, uint32_t interface_address, bool verbose,
                    const std::string& bind_address);

    // One datagram into buffer, followed by a zero byte; length tells how much arrived. A datagram
    // that leaves no room for the zero byte is refused.
    static bool Receive(int socket, std::span<uint8_t> buffer, std::size_t& length,
                        uint32_t& source_address, uint16_t& source_port, bool verbose);

    // Sends data to address and port, or on the connected socket when port is 0. True only when
    // every byte went out.
    static bool Send(int socket, std::span<const uint8_t> data, uint32_t address, uint16_t port,
                     bool verbose);
};

}  // namespace torvex
