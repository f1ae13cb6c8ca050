#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/net_info.h"

namespace torvex {

// One network adapter as the program keeps it.
struct AdapterDetail {
    std::string name;
    uint32_t index = 0;
    std::string current_address = "0.0.0.0";
    std::string current_mask = "0.0.0.0";
    std::vector<std::pair<std::string, std::string>> addresses;  // address, mask
    std::vector<std::string> gateways;
    std::vector<std::string> dns_servers;

    // The entry at index, or an empty text past the end.
    std::string IpAddress(std::size_t index) const;
    std::string Gateway(std::size_t index) const;
    std::string DnsServer(std::size_t index) const;
};

// Status of an echo that got no answer yet: destination host unreachable.
constexpr uint32_t kEchoHostUnreachable = 11003;

// Codes PingHost leaves for PingLastError.
constexpr int kPingNoIcmp = 2;            // echoes are unavailable
constexpr int kPingUnexpectedReply = 59;  // no reply, several, or one with altered data

struct IcmpEchoResult {
    uint32_t address = 0;  // the replying host, network byte order
    uint32_t round_trip_ms = 0;
    uint32_t status = kEchoHostUnreachable;
};

// One record per adapter. An adapter without an IPv4 address lists "0.0.0.0" with mask
// "0.0.0.0". False when the system's list cannot be read.
bool GetAdapterDetails(std::vector<AdapterDetail>& records,
                       platform::NetInfo& net = platform::SystemNetInfo());

// The local address, DNS server and gateway of the adapter the program should use, and the
// resolver's domain. Of several adapters the one that carries the default route is chosen when
// its address is usable; else the first whose address is usable and whose gateway answers an
// echo within 5 seconds. False when no adapter was chosen; the domain is filled in any case.
bool GetNetworkParameters(std::string& local_address, std::string& dns_server, std::string& gateway,
                          std::string& domain_name,
                          platform::NetInfo& net = platform::SystemNetInfo());

// The first IPv4 address of the computer's own host name, as a dotted text.
bool GetLocalHostAddress(std::string& local_address,
                         platform::NetInfo& net = platform::SystemNetInfo());

// One echo to host (a dotted address or a name). Succeeds on exactly one reply that carries the
// data sent (data_size bytes of 'E'); then result holds the reply's address, round trip and status.
// On failure PingLastError tells kPingNoIcmp or kPingUnexpectedReply; a host that does not resolve
// or an ICMP socket that cannot be opened fails without a code.
bool PingHost(const std::string& host, IcmpEchoResult& result, uint8_t ttl, uint32_t timeout_ms,
              uint16_t data_size, uint8_t tos, bool dont_fragment,
              platform::NetInfo& net = platform::SystemNetInfo());

// The code the calling thread's last failed PingHost left.
int PingLastError();

}  // namespace torvex
