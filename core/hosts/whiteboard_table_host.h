#pragma once

#include <string>

#include "core/hosts/hub_host.h"
#include "transfer/whiteboard_table.h"

namespace torvex {

// What the whiteboard table asks of the hub: the peer messages it queues.
class WhiteboardTableHost final : public WhiteboardTable::Host, public HubHost {
public:
    using HubHost::HubHost;

    void QueuePeerMessage(const std::string& cid, std::string body) override;
};

}  // namespace torvex
