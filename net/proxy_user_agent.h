#pragma once

#include <cstdint>
#include <string>

namespace torvex {

class CommandWorker;

// TODO(scaffold): the SIP agent towards the telephone provider, created after sign-in by the
// session start. Its own issue replaces this; the core's reset stops and deletes it, and the
// provider timers call into it. Until then it keeps nothing and its start succeeds.
class ProxyUserAgent {
public:
    ProxyUserAgent() = default;
    virtual ~ProxyUserAgent() = default;

    ProxyUserAgent(const ProxyUserAgent&) = delete;
    ProxyUserAgent& operator=(const ProxyUserAgent&) = delete;

    // Before Start: the SIP port's local and public sides and the instance identifier.
    virtual void SetAddresses(const std::string& /*local_ip*/, int32_t /*local_port*/,
                              const std::string& /*public_ip*/, int32_t /*public_port*/) {}
    virtual void SetInstanceId(const std::string& /*id*/) {}
    virtual bool Start() { return true; }
    virtual void Stop() {}
    virtual void SetCommandWorker(CommandWorker* /*worker*/) {}
    virtual void SetDisplayName(const std::string& /*name*/) {}
    virtual void AddAccount(const std::string& /*name*/, const std::string& /*host*/,
                            int32_t /*port*/, const std::string& /*user*/,
                            const std::string& /*password*/, uint8_t /*register_flag*/,
                            const std::string& /*domain*/, const std::string& /*spare*/,
                            uint8_t /*early_media*/, const std::string& /*dial_in*/) {}
    virtual void AddMainAccount(const std::string& /*name*/, const std::string& /*host*/,
                                int32_t /*port*/, const std::string& /*user*/,
                                const std::string& /*password*/, uint8_t /*register_flag*/,
                                const std::string& /*domain*/, const std::string& /*spare*/,
                                const std::string& /*identity*/, uint8_t /*early_media*/,
                                const std::string& /*dial_in*/) {}
    virtual void SetOutboundProxy(const std::string& /*host*/, int32_t /*port*/) {}
    virtual void SendPinholeKeepAlives() {}
    virtual void Reregister(const std::string& /*account*/) {}
};

}  // namespace torvex
