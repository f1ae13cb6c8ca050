#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "service/subsystem_host.h"

namespace torvex {

class CallTable;
class CommandTable;
class ContactBook;
class KeepNatOpenCommand;
class PeerUserAgent;
class ProxyUserAgent;

// The NAT keep-alive tick: keeps open the mappings that others use to reach this computer (the
// SIP port's own behind a restrictive NAT, the relayed calls' media ports, the provider agent's
// pinholes), and probes the contacts every twelfth tick so that one that stopped answering is
// noticed. Worker thread.
class NatKeepAlive {
public:
    // What the tick needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // The presence the service confirmed last.
        virtual uint32_t OwnPresence() const = 0;
        // The STUN server's host, without its port.
        virtual std::string StunHost() const = 0;
        // The session's agents; null outside a session.
        virtual PeerUserAgent* PeerAgent() = 0;
        virtual ProxyUserAgent* ProxyAgent() = 0;
        // Tells the contact once more that the user signed in.
        virtual void ResendSignInToPeer(const std::string& cid, int32_t presence) = 0;
    };

    // The book and the call table must outlive the tick.
    NatKeepAlive(std::unique_ptr<Host> host, ContactBook& contacts, CallTable& calls)
        : host_(std::move(host)), contacts_(contacts), calls_(calls) {}

    NatKeepAlive(const NatKeepAlive&) = delete;
    NatKeepAlive& operator=(const NatKeepAlive&) = delete;

    void RegisterCommands(CommandTable& table);

    // The NAT type, once classified, is above full cone: the SIP port's mapping needs the tick.
    void SetRestrictive(bool restrictive) { restrictive_ = restrictive; }
    bool IsRestrictive() const { return restrictive_; }
    // Forgets the NAT type and starts the probe count again.
    void Reset();

    void OnFirewallTimer(KeepNatOpenCommand& command);

private:
    std::unique_ptr<Host> host_;
    ContactBook& contacts_;
    CallTable& calls_;
    bool restrictive_ = false;
    uint32_t rounds_ = 0;
};

}  // namespace torvex
