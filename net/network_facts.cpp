#include "net/network_facts.h"

#include <arpa/inet.h>

#include <cstdio>
#include <tuple>

namespace torvex {
namespace {

constexpr uint8_t kEchoFill = 0x45;  // 'E'
constexpr uint8_t kGatewayEchoTtl = 10;
constexpr uint32_t kGatewayEchoTimeoutMs = 5000;
constexpr uint16_t kGatewayEchoDataSize = 32;

thread_local int ping_last_error = 0;

std::string EntryAt(const std::vector<std::string>& list, std::size_t index) {
    return index < list.size() ? list[index] : std::string();
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool GatewayAnswers(const AdapterDetail& adapter, platform::NetInfo& net) {
    IcmpEchoResult echo;
    return PingHost(adapter.Gateway(0), echo, kGatewayEchoTtl, kGatewayEchoTimeoutMs,
                    kGatewayEchoDataSize, 0, false, net) &&
           echo.status == 0;
}

bool HasUsableAddress(const AdapterDetail& adapter) {
    const std::string address = adapter.IpAddress(0);
    return !StartsWith(address, "0.0.0.0") && !StartsWith(address, "127.0.0.1");
}

// The adapter that carries the default route is the one the outside world reaches us through;
// knowing it needs no echo, which a user without network rights could not send. The gateways'
// echoes decide only where the routing table names no usable adapter.
const AdapterDetail* ChooseAdapter(const std::vector<AdapterDetail>& adapters,
                                   platform::NetInfo& net) {
    if (adapters.size() == 1) {
        return &adapters.front();
    }
    const std::string routed = net.DefaultRouteInterface();
    for (const AdapterDetail& adapter : adapters) {
        if (!routed.empty() && adapter.name == routed && HasUsableAddress(adapter)) {
            return &adapter;
        }
    }
    for (const AdapterDetail& adapter : adapters) {
        if (!HasUsableAddress(adapter)) {
            continue;
        }
        if (GatewayAnswers(adapter, net)) {
            return &adapter;
        }
    }
    return nullptr;
}

}  // namespace

std::string AdapterDetail::IpAddress(std::size_t index) const {
    return index < addresses.size() ? addresses[index].first : std::string();
}

std::string AdapterDetail::Gateway(std::size_t index) const {
    return EntryAt(gateways, index);
}

std::string AdapterDetail::DnsServer(std::size_t index) const {
    return EntryAt(dns_servers, index);
}

bool GetAdapterDetails(std::vector<AdapterDetail>& records, platform::NetInfo& net) {
    std::vector<platform::Adapter> adapters;
    if (!net.ListAdapters(adapters)) {
        return false;
    }
    records.clear();
    for (const platform::Adapter& adapter : adapters) {
        AdapterDetail record;
        record.name = adapter.name;
        record.index = adapter.index;
        for (const platform::AdapterAddress& address : adapter.addresses) {
            record.addresses.emplace_back(address.address, address.mask);
        }
        if (record.addresses.empty()) {
            record.addresses.emplace_back("0.0.0.0", "0.0.0.0");
        } else {
            std::tie(record.current_address, record.current_mask) = record.addresses.front();
        }
        record.gateways = adapter.gateways;
        record.dns_servers = adapter.dns_servers;
        records.push_back(std::move(record));
    }
    return true;
}

bool GetNetworkParameters(std::string& local_address, std::string& dns_server, std::string& gateway,
                          std::string& domain_name, platform::NetInfo& net) {
    std::vector<AdapterDetail> adapters;
    const AdapterDetail* chosen = nullptr;
    if (GetAdapterDetails(adapters, net) && !adapters.empty()) {
        chosen = ChooseAdapter(adapters, net);
    }
    if (chosen != nullptr) {
        local_address = chosen->IpAddress(0);
        dns_server = chosen->DnsServer(0);
        gateway = chosen->Gateway(0);
    }
    domain_name = net.DomainName();
    return chosen != nullptr;
}

bool GetLocalHostAddress(std::string& local_address, platform::NetInfo& net) {
    std::string name;
    uint32_t address = 0;
    if (!net.HostName(name) || !net.ResolveIpv4(name, address)) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    local_address = text;
    return true;
}

bool PingHost(const std::string& host, IcmpEchoResult& result, uint8_t ttl, uint32_t timeout_ms,
              uint16_t data_size, uint8_t tos, bool dont_fragment, platform::NetInfo& net) {
    if (!net.EchoAvailable()) {
        ping_last_error = kPingNoIcmp;
        return false;
    }
    platform::EchoRequest request;
    in_addr dotted{};
    if (inet_aton(host.c_str(), &dotted) != 0) {
        request.destination = dotted.s_addr;
    } else if (!net.ResolveIpv4(host, request.destination)) {
        return false;
    }
    request.ttl = ttl;
    request.tos = tos;
    request.dont_fragment = dont_fragment;
    request.timeout_ms = timeout_ms;
    request.data.assign(data_size, kEchoFill);

    result.status = kEchoHostUnreachable;
    std::vector<platform::EchoReply> replies;
    if (!net.SendEcho(request, replies)) {
        return false;
    }
    if (replies.size() != 1 || replies.front().data != request.data) {
        ping_last_error = kPingUnexpectedReply;
        return false;
    }
    result.address = replies.front().address;
    result.round_trip_ms = replies.front().round_trip_ms;
    result.status = replies.front().status;
    return true;
}

int PingLastError() {
    return ping_last_error;
}

}  // namespace torvex
