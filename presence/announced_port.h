#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/address_profile.h"

namespace torvex {

class PortTable;

// Where a session's engine will listen and what it tells one contact to send to: over the
// private path the local address and port; over the public path the public address of sign-in
// and, unless the NAT keeps port numbers, the port's public mapping.
struct AnnouncedPort {
    std::string local_ip;
    uint32_t local_port = 0;
    std::string ip;
    int32_t port = 0;
    bool public_path = false;
};

// The public side of a local UDP port, as the STUN server saw it.
struct PublicMapping {
    std::string address;
    int32_t port = 0;

    // An address a peer can send to and a port number.
    bool IsUsable() const;
};

// The public mapping of a local UDP port, asked of the STUN server; nothing when the server cannot
// be used.
using PortMapper =
    std::function<std::optional<PublicMapping>(const std::string& local_ip, int32_t local_port)>;

// Reserves a local UDP port number and chooses what to announce for it to a contact behind
// contact_nat_ip. The port itself is released again: the engine binds it when it starts.
// Nothing when no port can be reserved or the public mapping is unusable.
std::optional<AnnouncedPort> AnnounceUdpPort(PortTable* ports, const AddressProfile& own,
                                             std::string_view contact_nat_ip,
                                             const PortMapper& map);

// A port number a peer may announce.
inline bool IsPortNumber(int32_t port) {
    return port > 0 && port <= 65535;
}

}  // namespace torvex
