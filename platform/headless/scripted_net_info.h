#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/net_info.h"

namespace torvex::platform {

// Network facts set by the caller instead of read from the system, so that a run without a real
// network (and tests) can reproduce any adapter situation. Echo answers come from `answer`; by
// default nothing answers.
class ScriptedNetInfo : public NetInfo {
public:
    using EchoAnswer = std::function<std::vector<EchoReply>(const EchoRequest&)>;

    bool adapters_readable = true;
    std::vector<Adapter> adapters;
    std::string default_route_interface;
    std::string domain;
    std::string host_name;                  // empty: the host name cannot be read
    std::map<std::string, uint32_t> hosts;  // name -> address in network byte order
    bool echo_available = true;
    EchoAnswer answer;
    std::set<std::string> connected;  // names of adapters with a carrier

    // The echoes asked for, in order.
    std::vector<EchoRequest> echoes;

    // An answer from each of these dotted addresses: the echo's own data, status 0.
    static EchoAnswer AnsweredBy(std::set<std::string> hosts);

    bool ListAdapters(std::vector<Adapter>& out) override;
    std::string DefaultRouteInterface() override { return default_route_interface; }
    std::string DomainName() override { return domain; }
    bool HostName(std::string& name) override;
    bool ResolveIpv4(const std::string& host, uint32_t& address) override;
    bool EchoAvailable() override { return echo_available; }
    bool SendEcho(const EchoRequest& request, std::vector<EchoReply>& replies) override;
    bool MediaConnected(const std::string& adapter_name) override;
};

}  // namespace torvex::platform
