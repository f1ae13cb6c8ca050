#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/net_info.h"

namespace torvex::platform {

// Interfaces from getifaddrs, gateways from the kernel's routing table, DNS servers and domain
// from the resolver configuration, carrier from sysfs, echoes through a raw ICMP socket.
class LinuxNetInfo : public NetInfo {
public:
    bool ListAdapters(std::vector<Adapter>& adapters) override;
    std::string DefaultRouteInterface() override;
    std::string DomainName() override;
    bool HostName(std::string& name) override;
    bool ResolveIpv4(const std::string& host, uint32_t& address) override;
    bool EchoAvailable() override;
    bool SendEcho(const EchoRequest& request, std::vector<EchoReply>& replies) override;
    bool MediaConnected(const std::string& adapter_name) override;
};

struct DefaultRoute {
    std::string interface;
    std::string gateway;  // dotted IPv4 text
};

// The default routes with a gateway in the text of /proc/net/route, lowest metric first (routes of
// equal metric keep the table's order).
std::vector<DefaultRoute> ParseDefaultRoutes(std::string_view route_table);

}  // namespace torvex::platform
