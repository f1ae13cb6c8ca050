#pragma once

#include "im/net_library.h"
#include "im/service_registry.h"

namespace torvex {

// The host of the other IM networks' protocol plug-ins: the registry they meet the program in,
// with the host's own "QCS/" services and the network library. The core starts it when it
// initialises and stops it, after the accounts are unloaded, when it is reset.
class ImProtocolHost {
public:
    ImProtocolHost() = default;

    ImProtocolHost(const ImProtocolHost&) = delete;
    ImProtocolHost& operator=(const ImProtocolHost&) = delete;

    // The registry with its host thread, then the network library and the host services. False
    // when the registry cannot start.
    bool Start();
    void Stop();

    ServiceRegistry& Registry() { return registry_; }

private:
    void RegisterHostServices();

    ServiceRegistry registry_;
    NetLibrary net_library_;
};

}  // namespace torvex
