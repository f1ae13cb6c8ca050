#pragma once

#include <memory>
#include <string>

#include "net/peer_user_agent.h"
#include "net/sip_message.h"

namespace torvex {

// A MESSAGE from ALICE to BOB as the peer agent builds it, carrying that body.
inline std::unique_ptr<SipMessage> AgentRequest(const std::string& body) {
    const PeerRequestAddress address{.from = "ALICE",
                                     .to = "BOB",
                                     .from_host = "127.77.61.1",
                                     .from_port = "40000",
                                     .to_host = "127.77.61.2",
                                     .to_port = "40001",
                                     .body = body};
    return PeerUserAgent::MakePeerRequest("MESSAGE", address, "call-1", 7, {"127.77.61.1", 40000});
}

}  // namespace torvex
