#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvex::platform {

struct AdapterAddress {
    std::string address;  // dotted IPv4 text
    std::string mask;     // dotted IPv4 text
};

// One network interface as the system lists it.
struct Adapter {
    std::string name;
    uint32_t index = 0;
    std::vector<AdapterAddress> addresses;  // IPv4 only, in the system's order
    std::vector<std::string> gateways;      // default gateways through this interface, best first
    std::vector<std::string> dns_servers;
};

struct EchoRequest {
    uint32_t destination = 0;  // network byte order
    uint8_t ttl = 0;
    uint8_t tos = 0;
    bool dont_fragment = false;
    uint32_t timeout_ms = 0;
    std::vector<uint8_t> data;
};

struct EchoReply {
    uint32_t address = 0;  // the replying host, network byte order
    uint32_t round_trip_ms = 0;
    uint32_t status = 0;  // 0 for an echo reply
    std::vector<uint8_t> data;
};

// What the program asks of the system about its network: interfaces, resolver configuration,
// carrier state and ICMP echo.
class NetInfo {
public:
    virtual ~NetInfo() = default;

    // Every interface that is up, loopback left out, in index order. False when the system's list
    // cannot be read.
    virtual bool ListAdapters(std::vector<Adapter>& adapters) = 0;

    // The interface that carries the best default route: where traffic to the outside leaves.
    // Empty when there is no default route.
    virtual std::string DefaultRouteInterface() = 0;

    // The resolver's domain (its "domain" or first "search" entry); empty when it has none.
    virtual std::string DomainName() = 0;

    virtual bool HostName(std::string& name) = 0;

    // The first IPv4 address the resolver gives for a host name, in network byte order.
    virtual bool ResolveIpv4(const std::string& host, uint32_t& address) = 0;

    // Whether echoes can be sent at all: through a raw ICMP socket (root or CAP_NET_RAW), else
    // through the kernel's ping socket where net.ipv4.ping_group_range admits the user's group.
    virtual bool EchoAvailable() = 0;

    // Sends one echo and waits up to the request's timeout for the answer, which lands in replies
    // (none when nothing came back). False when no ICMP socket could be opened.
    virtual bool SendEcho(const EchoRequest& request, std::vector<EchoReply>& replies) = 0;

    // True while the interface reports a carrier; an interface that is gone or down has none.
    virtual bool MediaConnected(const std::string& adapter_name) = 0;
};

// The running system's network facts; one object for the whole process.
NetInfo& SystemNetInfo();

}  // namespace torvex::platform
