#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/contact_records.h"
#include "net/peer_uat.h"
#include "net/peer_user_agent.h"

namespace torvex {

// Two computers that show the same public address sit behind the same NAT and talk over their
// private addresses; every other pair talks over the public ones. The texts compare byte for
// byte: no parsing, no trimming, and nothing else about either side takes part.
inline int32_t ChoosePeerPath(std::string_view contact_nat_ip, std::string_view own_nat_ip) {
    return contact_nat_ip == own_nat_ip ? PEER_PATH_PRIVATE : PEER_PATH_PUBLIC;
}

// What the peer user agent reads of a contact to address it.
inline PeerContact ToPeerContact(const ContactRecord& contact) {
    return {contact.login_id, contact.cid,    contact.ip,
            contact.port,     contact.nat_ip, contact.nat_port};
}

}  // namespace torvex
