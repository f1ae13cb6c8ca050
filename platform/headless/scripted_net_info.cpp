#include "platform/headless/scripted_net_info.h"

#include <arpa/inet.h>

#include <utility>

namespace torvex::platform {

ScriptedNetInfo::EchoAnswer ScriptedNetInfo::AnsweredBy(std::set<std::string> hosts) {
    std::set<uint32_t> addresses;
    for (const std::string& host : hosts) {
        in_addr address{};
        if (inet_aton(host.c_str(), &address) != 0) {
            addresses.insert(address.s_addr);
        }
    }
    return [addresses = std::move(addresses)](const EchoRequest& request) {
        std::vector<EchoReply> replies;
        if (addresses.count(request.destination) != 0) {
            replies.push_back({request.destination, 1, 0, request.data});
        }
        return replies;
    };
}

bool ScriptedNetInfo::ListAdapters(std::vector<Adapter>& out) {
    if (!adapters_readable) {
        return false;
    }
    out = adapters;
    return true;
}

bool ScriptedNetInfo::HostName(std::string& name) {
    if (host_name.empty()) {
        return false;
    }
    name = host_name;
    return true;
}

bool ScriptedNetInfo::ResolveIpv4(const std::string& host, uint32_t& address) {
    const auto found = hosts.find(host);
    if (found == hosts.end()) {
        return false;
    }
    address = found->second;
    return true;
}

bool ScriptedNetInfo::SendEcho(const EchoRequest& request, std::vector<EchoReply>& replies) {
    echoes.push_back(request);
    replies = answer ? answer(request) : std::vector<EchoReply>{};
    return true;
}

bool ScriptedNetInfo::MediaConnected(const std::string& adapter_name) {
    return connected.count(adapter_name) != 0;
}

}  // namespace torvex::platform
