#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// The datagram that tells another running copy of the account to end its session, sent through
// the SIP relay server: the forwarding header naming nat_ip and nat_port (blanks removed from the
// address), enciphered with the relay key, then "SHUTDOWN" + the upper-case account id + "G4bK"
// enciphered with that account's own key. The cipher takes whole blocks and nothing pads the
// text, so the account id must have at least 8 characters and a length 4 short of a multiple of
// 8 (36 does); throws std::invalid_argument otherwise. It carries no session id, which only the
// service knows: the relay server does not forward it and no copy believes it; the service sends
// the other copy a shutdown of its own.
std::string BuildShutdownDatagram(const std::string& stun_server, std::string nat_ip,
                                  int32_t nat_port, const std::string& account_id,
                                  const std::string& relay_key);

}  // namespace torvex
