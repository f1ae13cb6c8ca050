#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torvex {

// An IPv4 endpoint: the address in network byte order, the port in host order.
struct DSInetAddress {
    uint32_t ip = 0;
    uint16_t port = 0;

    // The text as a dotted address; nothing for anything else or a port out of range.
    static std::optional<DSInetAddress> Parse(const std::string& dotted, uint32_t port);
    // The host as a dotted address, or else the first IPv4 address its name resolves to;
    // nothing when neither gives one or the port is out of range.
    static std::optional<DSInetAddress> Resolve(const std::string& host, uint32_t port);
    // The dotted text of the address, or "<unavailable>".
    std::string IpText() const;

    bool operator==(const DSInetAddress&) const = default;
};

}  // namespace torvex
