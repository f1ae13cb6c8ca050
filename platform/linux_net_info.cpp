#include "platform/linux_net_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>
// After the C library's headers, whose definitions it then leaves alone.
#include <linux/icmp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <span>
#include <sstream>

#include "platform/internet_checksum.h"
#include "platform/unique_fd.h"

namespace torvex::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string Dotted(uint32_t network_order) {
    in_addr address{};
    address.s_addr = network_order;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string Dotted(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return "0.0.0.0";
    }
    return Dotted(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

// A hexadecimal field of the routing table; false when it is not one.
bool ParseHex(const std::string& text, unsigned long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ResolverFacts {
    std::vector<std::string> servers;
    std::string domain;
};

ResolverFacts ReadResolver() {
    ResolverFacts facts;
    struct __res_state state {};
    if (res_ninit(&state) != 0) {
        return facts;
    }
    for (int i = 0; i < state.nscount && i < MAXNS; ++i) {
        if (state.nsaddr_list[i].sin_family == AF_INET) {
            facts.servers.push_back(Dotted(state.nsaddr_list[i].sin_addr.s_addr));
        }
    }
    if (state.dnsrch[0] != nullptr) {
        facts.domain = state.dnsrch[0];
    }
    res_nclose(&state);
    return facts;
}

std::vector<uint8_t> BuildEcho(const EchoRequest& request, uint16_t id, uint16_t sequence) {
    std::vector<uint8_t> packet(8 + request.data.size());
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<uint8_t>(id >> 8);
    packet[5] = static_cast<uint8_t>(id);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    std::copy(request.data.begin(), request.data.end(), packet.begin() + 8);
    const uint16_t checksum = FinishChecksum(AddToChecksum(0, packet));
    packet[2] = static_cast<uint8_t>(checksum >> 8);
    packet[3] = static_cast<uint8_t>(checksum);
    return packet;
}

// The echo reply to (id, sequence) in one ICMP message that came from source.
bool ParseEchoMessage(std::span<const uint8_t> icmp, uint32_t source, uint16_t id,
                      uint16_t sequence, EchoReply& reply) {
    if (icmp.size() < 8 || icmp[0] != ICMP_ECHOREPLY || (icmp[4] << 8 | icmp[5]) != id ||
        (icmp[6] << 8 | icmp[7]) != sequence) {
        return false;
    }
    reply.address = source;
    reply.status = 0;
    reply.data.assign(icmp.begin() + 8, icmp.end());
    return true;
}

// A raw socket hands over the whole IPv4 packet.
bool ParseEchoPacket(std::span<const uint8_t> packet, uint16_t id, uint16_t sequence,
                     EchoReply& reply) {
    if (packet.size() < 20) {
        return false;
    }
    const std::size_t header = (packet[0] & 0x0F) * 4u;
    if (header < 20 || packet.size() < header) {
        return false;
    }
    uint32_t source = 0;
    std::memcpy(&source, packet.data() + 12, sizeof source);
    return ParseEchoMessage(packet.subspan(header), source, id, sequence, reply);
}

// A raw socket needs root or CAP_NET_RAW; without them the kernel's ping socket serves a user
// whose group net.ipv4.ping_group_range admits. The ping socket puts its own identifier in the
// echo and hands over only the ICMP message of replies to it.
struct EchoSocket {
    UniqueFd fd;
    bool raw = false;
};

EchoSocket OpenEchoSocket() {
    EchoSocket echo;
    echo.fd.reset(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    echo.raw = echo.fd.valid();
    if (!echo.raw) {
        echo.fd.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    }
    return echo;
}

// The identifier replies carry: ours on a raw socket, the kernel's (the socket's port) otherwise.
bool EchoIdentifier(const EchoSocket& echo, uint16_t& id) {
    if (echo.raw) {
        id = static_cast<uint16_t>(getpid());
        return true;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(echo.fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return false;
    }
    id = ntohs(bound.sin_port);
    return true;
}

bool SetOptions(const EchoSocket& echo, const EchoRequest& request) {
    const int fd = echo.fd.get();
    const int ttl = request.ttl;
    const int tos = request.tos;
    const int pmtu = request.dont_fragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    if (setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu) != 0) {
        return false;
    }
    // The kernel hands a raw ICMP socket every ICMP packet; only echo replies concern us.
    const icmp_filter filter{~(1u << ICMP_ECHOREPLY)};
    return !echo.raw || setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0;
}

}  // namespace

std::vector<DefaultRoute> ParseDefaultRoutes(std::string_view route_table) {
    struct Ranked {
        unsigned long metric;
        DefaultRoute route;
    };
    std::vector<Ranked> found;
    std::istringstream lines{std::string(route_table)};
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric_text, mask_text;
        unsigned long to = 0, via = 0, route_flags = 0, metric = 0, mask = 0;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric_text >>
              mask_text) ||
            !ParseHex(destination, to) || !ParseHex(gateway, via) ||
            !ParseHex(flags, route_flags) || !ParseHex(mask_text, mask)) {
            continue;
        }
        metric = std::strtoul(metric_text.c_str(), nullptr, 10);
        if (to != 0 || mask != 0 ||
            (route_flags & (RTF_UP | RTF_GATEWAY)) != (RTF_UP | RTF_GATEWAY)) {
            continue;
        }
        // The kernel prints the address word as it lies in memory, so it reads back in network
        // byte order.
        found.push_back({metric, {iface, Dotted(static_cast<uint32_t>(via))}});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Ranked& a, const Ranked& b) { return a.metric < b.metric; });
    std::vector<DefaultRoute> routes;
    for (auto& ranked : found) {
        routes.push_back(std::move(ranked.route));
    }
    return routes;
}

bool LinuxNetInfo::ListAdapters(std::vector<Adapter>& adapters) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    std::map<uint32_t, Adapter> by_index;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        // Extra addresses may carry an alias label ("eth0:1"); they belong to the interface.
        const std::string name =
            std::string(entry->ifa_name).substr(0, std::strcspn(entry->ifa_name, ":"));
        const uint32_t index = if_nametoindex(name.c_str());
        if (index == 0) {
            continue;  // gone since the list was taken
        }
        Adapter& adapter = by_index[index];
        adapter.name = name;
        adapter.index = index;
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            adapter.addresses.push_back({Dotted(entry->ifa_addr), Dotted(entry->ifa_netmask)});
        }
    }
    freeifaddrs(list);

    const std::vector<DefaultRoute> routes = ParseDefaultRoutes(ReadFile("/proc/net/route"));
    // The resolver has one server list for the whole system; every adapter reports it.
    const ResolverFacts resolver = ReadResolver();
    adapters.clear();
    for (auto& [index, adapter] : by_index) {
        for (const DefaultRoute& route : routes) {
            if (route.interface == adapter.name) {
                adapter.gateways.push_back(route.gateway);
            }
        }
        adapter.dns_servers = resolver.servers;
        adapters.push_back(std::move(adapter));
    }
    return true;
}

std::string LinuxNetInfo::DomainName() {
    return ReadResolver().domain;
}

bool LinuxNetInfo::HostName(std::string& name) {
    char text[256] = {};
    if (gethostname(text, sizeof text - 1) != 0) {
        return false;
    }
    name = text;
    return true;
}

std::string LinuxNetInfo::DefaultRouteInterface() {
    const std::vector<DefaultRoute> routes = ParseDefaultRoutes(ReadFile("/proc/net/route"));
    return routes.empty() ? std::string() : routes.front().interface;
}

bool LinuxNetInfo::ResolveIpv4(const std::string& host, uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

bool LinuxNetInfo::EchoAvailable() {
    static const bool available = OpenEchoSocket().fd.valid();
    return available;
}

bool LinuxNetInfo::SendEcho(const EchoRequest& request, std::vector<EchoReply>& replies) {
    static std::atomic<uint16_t> next_sequence{1};
    replies.clear();
    const EchoSocket echo = OpenEchoSocket();
    const int fd = echo.fd.get();
    if (!echo.fd.valid()) {
        return false;
    }
    if (!SetOptions(echo, request)) {
        return true;
    }

    uint16_t id = static_cast<uint16_t>(getpid());
    const uint16_t sequence = next_sequence++;
    const std::vector<uint8_t> packet = BuildEcho(request, id, sequence);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = request.destination;
    const auto sent_at = Clock::now();
    if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) <
            0 ||
        !EchoIdentifier(echo, id)) {
        return true;
    }

    const auto deadline = sent_at + std::chrono::milliseconds(request.timeout_ms);
    std::vector<uint8_t> buffer(65536);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        const ssize_t got = recvfrom(fd, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &from_length);
        if (got <= 0) {
            continue;
        }
        const std::span<const uint8_t> received(buffer.data(), static_cast<std::size_t>(got));
        EchoReply reply;
        if (echo.raw ? ParseEchoPacket(received, id, sequence, reply)
                     : ParseEchoMessage(received, from.sin_addr.s_addr, id, sequence, reply)) {
            reply.round_trip_ms = static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent_at)
                    .count());
            replies.push_back(std::move(reply));
            break;
        }
    }
    return true;
}

bool LinuxNetInfo::MediaConnected(const std::string& adapter_name) {
    std::ifstream carrier("/sys/class/net/" + adapter_name + "/carrier");
    int state = 0;
    return carrier >> state && state == 1;
}

NetInfo& SystemNetInfo() {
    static LinuxNetInfo system;
    return system;
}

}  // namespace torvex::platform
