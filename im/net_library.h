#pragma once

namespace torvex {

class ServiceRegistry;

// TODO(scaffold): the network library the plug-ins reach through the "Netlib/" services. Its own
// issue builds it; until then it registers no services and holds nothing to close.
class NetLibrary {
public:
    NetLibrary() = default;
    virtual ~NetLibrary() = default;

    NetLibrary(const NetLibrary&) = delete;
    NetLibrary& operator=(const NetLibrary&) = delete;

    virtual void Start(ServiceRegistry& /*registry*/) {}
    virtual void Stop() {}
};

}  // namespace torvex
