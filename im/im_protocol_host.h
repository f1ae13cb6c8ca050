#pragma once

#include <memory>

#include "im/net_library.h"
#include "im/service_registry.h"

namespace torvex {

// The host of the other IM networks' protocol plug-ins: the registry they meet the program in,
// with the host's own "QCS/" services and the network library. The core starts it when it
// initialises and stops it, after the accounts are unloaded, when it is reset. The plug-ins'
// link table reaches the registry of the one started host of the process.
class ImProtocolHost {
public:
    ImProtocolHost() = default;

    ImProtocolHost(const ImProtocolHost&) = delete;
    ImProtocolHost& operator=(const ImProtocolHost&) = delete;

    // The registry with its host thread, then the network library and the host services, and the
    // link table bound to the registry. False when the registry cannot start or another host of
    // the process is started.
    bool Start();
    void Stop();

    ServiceRegistry& Registry() { return *registry_; }

private:
    void RegisterHostServices();

    const std::shared_ptr<ServiceRegistry> registry_ = std::make_shared<ServiceRegistry>();
    NetLibrary net_library_;
};

}  // namespace torvex
