#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// Where a request between users came from, and what vouches for what it says: the address and
// port the relay server's stamp names for what it forwarded (the relay writes the true sender
// there), else the datagram's own source. Addresses can be written by anyone on the path; only
// the codes below prove a sender.
struct PeerSource {
    std::string address;  // dotted
    int32_t port = 0;
    // The service's own notice, in a user's name: its stamp held under the session's key and it
    // was fresh (net/service_notice.h).
    bool service = false;
    // The document's seal held under the pair key the service gave for its sender
    // (net/peer_seal.h).
    bool sealed = false;
    // A seal that could not be judged on arrival, there being no pair key for its sender yet (a
    // user who is not a contact), with the request's Call-ID it covers: judged once the service
    // gives the key.
    std::string unjudged_seal{};
    std::string call_id{};
};

}  // namespace torvex
