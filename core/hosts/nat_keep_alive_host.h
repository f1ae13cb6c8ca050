#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/hosts/hub_host.h"
#include "core/nat_keep_alive.h"

namespace torvex {

class PeerNotifier;

// What the keep-alive tick asks of the hub: the presence and the STUN server, the session's two
// agents, which come and go with the session, and the notifier's sign-in notice.
class NatKeepAliveHost final : public NatKeepAlive::Host, public HubHost {
public:
    NatKeepAliveHost(AppCore& hub, HttpRequestRegistry& requests,
                     const std::unique_ptr<PeerUserAgent>& peer_agent,
                     const std::unique_ptr<ProxyUserAgent>& proxy_agent, PeerNotifier& notifier)
        : HubHost(hub, requests),
          peer_agent_(peer_agent),
          proxy_agent_(proxy_agent),
          notifier_(notifier) {}

    uint32_t OwnPresence() const override;
    std::string StunHost() const override;
    PeerUserAgent* PeerAgent() override { return peer_agent_.get(); }
    ProxyUserAgent* ProxyAgent() override { return proxy_agent_.get(); }
    void ResendSignInToPeer(const std::string& cid, int32_t presence) override;

private:
    const std::unique_ptr<PeerUserAgent>& peer_agent_;
    const std::unique_ptr<ProxyUserAgent>& proxy_agent_;
    PeerNotifier& notifier_;
};

}  // namespace torvex
