/*
 * Builds a whole IPv4 packet with a UDP header and payload in the caller's buffer, and reads
 * dotted addresses into the network order that the builder expects. The headers are written field
 * by field, and the UDP checksum comes last because it covers the finished UDP header and payload.
 * Ports are given in host order, addresses in network order.
 */
#include "net/udp_datagram.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/internet_checksum.h"

namespace torvex {
namespace {

constexpr uint8_t kUdpProtocol = 17;
constexpr uint16_t kIdentification = 242;
constexpr uint8_t kTimeToLive = 64;

// High byte first whatever the machine's order: 0x1234 becomes 0x12, 0x34.
void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void PutAddress(uint8_t* at, uint32_t network_order) {
    std::memcpy(at, &network_order, sizeof network_order);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::size_t BuildUdpDatagram(std::span<uint8_t> packet, const UdpEndpoints& endpoints,
                             std::span<const uint8_t> payload) {
    const std::size_t total = kUdpDatagramHeaders + payload.size();
    // The IPv4 total length field has 16 bits; this bound also keeps the narrowing casts below
    // from losing anything.
    if (total > packet.size() || total > 0xFFFF) {
        return 0;
    }
    uint8_t* ip = packet.data();
    uint8_t* udp = ip + 20;
    // Clears the fields not set below; the UDP checksum field must be zero while the sum is taken.
    std::fill(ip, udp + 8, uint8_t{0});
    // Version 4 and a header of five 32-bit words, the 20 bytes at which udp begins.
    ip[0] = 0x45;
    Put16(ip + 2, static_cast<uint16_t>(total));
    Put16(ip + 4, kIdentification);
    ip[8] = kTimeToLive;
    ip[9] = kUdpProtocol;
    PutAddress(ip + 12, endpoints.source_address);
    PutAddress(ip + 16, endpoints.destination_address);

    const auto udp_length = static_cast<uint16_t>(8 + payload.size());
    Put16(udp, endpoints.source_port);
    Put16(udp + 2, endpoints.destination_port);
    Put16(udp + 4, udp_length);
    std::copy(payload.begin(), payload.end(), udp + 8);

    // The pseudo header is summed but not sent: both addresses, a zero, the protocol and the UDP
    // length, which is 108 for a payload of 100 bytes.
    std::array<uint8_t, 12> pseudo{};
    std::copy(ip + 12, ip + 20, pseudo.begin());
    pseudo[9] = kUdpProtocol;
    Put16(pseudo.data() + 10, udp_length);
    uint16_t checksum = platform::FinishChecksum(platform::AddToChecksum(
        platform::AddToChecksum(0, pseudo), std::span<const uint8_t>(udp, udp_length)));
    // A computed zero goes out as all ones: zero on the wire means "no checksum".
    if (checksum == 0) {
        checksum = 0xFFFF;
    }
    Put16(udp + 6, checksum);
    return total;
}

uint32_t DottedQuadToAddress(std::string_view text) {
    if (text.empty() || !IsDigit(text.front())) {
        return kAllOnesAddress;
    }
    // Parts that are not given stay zero, so "10.1" becomes 10.1.0.0.
    std::array<uint8_t, 4> parts{};
    std::size_t at = 0;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        unsigned value = 0;
        for (; at < text.size() && IsDigit(text[at]); ++at) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            // Tested after each digit, so a long run of digits cannot overflow value.
            if (value > 255) {
                return kAllOnesAddress;
            }
        }
        parts[part] = static_cast<uint8_t>(value);
        if (at >= text.size() || text[at] != '.') {
            break;
        }
        ++at;
    }
    uint32_t address = 0;
    // The bytes are copied in written order, which is network order on any machine.
    std::memcpy(&address, parts.data(), sizeof address);
    return address;
}

}  // namespace torvex
