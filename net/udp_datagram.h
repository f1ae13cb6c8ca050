#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace torvex {

// IPv4 header without options plus UDP header, ahead of every payload.
constexpr std::size_t kUdpDatagramHeaders = 28;

constexpr uint32_t kAllOnesAddress = 0xFFFFFFFFu;

struct UdpEndpoints {
    uint32_t source_address = kAllOnesAddress;       // network byte order
    uint32_t destination_address = kAllOnesAddress;  // network byte order
    uint16_t source_port = 0;
    uint16_t destination_port = 0;
};

// Writes a whole IPv4/UDP datagram into packet: identification 242, time to live 64, no IP header
// checksum (the kernel fills it in), the UDP checksum over the pseudo-header. Returns the
// datagram's length, or 0 without writing anything when it does not fit into packet.
std::size_t BuildUdpDatagram(std::span<uint8_t> packet, const UdpEndpoints& endpoints,
                             std::span<const uint8_t> payload);

// A dotted address text in network byte order. Missing trailing parts count as 0 ("10.1" is
// 10.1.0.0); a text that does not start with a digit, or has a part above 255, gives the all-ones
// address.
uint32_t DottedQuadToAddress(std::string_view text);

}  // namespace torvex
