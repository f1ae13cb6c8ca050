// Prints the network facts the program finds at sign-in, to check them on a given machine.
#include <arpa/inet.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/adapter_info.h"
#include "net/network_facts.h"

namespace {

// An empty list still prints its title, which shows that the fact was looked for and nothing was
// found.
void PrintList(const char* title, const std::vector<std::string>& list) {
    std::printf("    %s:", title);
    for (const std::string& entry : list) {
        std::printf(" %s", entry.c_str());
    }
    std::printf("\n");
}

}  // namespace

int main() {
    using namespace torvex;
    std::vector<AdapterDetail> adapters;
    // A failed read is reported but does not end the run, as the facts below are asked for by
    // calls of their own.
    if (!GetAdapterDetails(adapters)) {
        std::printf("adapter list: cannot be read\n");
    }
    for (const AdapterDetail& adapter : adapters) {
        std::printf("adapter %s (index %u)\n", adapter.name.c_str(), adapter.index);
        for (const auto& [address, mask] : adapter.addresses) {
            std::printf("    address: %s mask %s\n", address.c_str(), mask.c_str());
        }
        PrintList("gateways", adapter.gateways);
        PrintList("dns servers", adapter.dns_servers);
    }

    std::string local, dns, gateway, domain;
    // The four strings are printed whatever the result, so what was found can be seen even when no
    // adapter was chosen.
    const bool chosen = GetNetworkParameters(local, dns, gateway, domain);
    std::printf("network parameters: %s\n", chosen ? "adapter chosen" : "no adapter chosen");
    std::printf("    local address: %s\n    dns server: %s\n    gateway: %s\n    domain: %s\n",
                local.c_str(), dns.c_str(), gateway.c_str(), domain.c_str());

    std::string host_address;
    if (GetLocalHostAddress(host_address)) {
        std::printf("host name address: %s\n", host_address.c_str());
    } else {
        std::printf("host name address: cannot be resolved\n");
    }

    // Without a gateway there is nothing to ping. A failed echo is only printed and leaves the
    // exit status alone.
    if (!gateway.empty()) {
        IcmpEchoResult echo;
        if (PingHost(gateway, echo, 64, 1000, 32, 0, false)) {
            in_addr from{};
            // s_addr holds network byte order and the value goes in unconverted, so echo.address
            // has to be in that order too.
            from.s_addr = echo.address;
            std::printf("echo to gateway: answered by %s in %u ms\n", inet_ntoa(from),
                        echo.round_trip_ms);
        } else {
            std::printf("echo to gateway: failed (code %d)\n", PingLastError());
        }
    }

    // Needs the local address found above, so it comes after GetNetworkParameters. Load has to
    // succeed before the names and the connection are asked for.
    AdapterInfo adapter_info(local);
    if (!adapter_info.Load()) {
        std::printf("connection: adapter list cannot be read\n");
        return 1;
    }
    PrintList("adapters of the local address", adapter_info.AdapterNames());
    std::printf("connection: %s\n", adapter_info.IsConnected() ? "connected" : "not connected");
    return chosen ? 0 : 1;
}
