#pragma once

#include <memory>

#include "core/hosts/hub_host.h"
#include "presence/chat_desk.h"

namespace torvex {

// What the chat desk asks of the hub: the SIP agent between users, which comes and goes with
// the session.
class ChatDeskHost final : public ChatDesk::Host, public HubHost {
public:
    ChatDeskHost(AppCore& hub, HttpRequestRegistry& requests,
                 const std::unique_ptr<PeerUserAgent>& peer_agent)
        : HubHost(hub, requests), peer_agent_(peer_agent) {}

    PeerUserAgent* PeerAgent() override { return peer_agent_.get(); }

private:
    const std::unique_ptr<PeerUserAgent>& peer_agent_;
};

}  // namespace torvex
