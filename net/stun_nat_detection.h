#pragma once

#include <cstdint>
#include <string>

#include "net/stun_client.h"

namespace torvex {

// What the NAT tests found out about the SIP port at sign-in.
struct StunResult {
    std::string mapped_address;  // the public address, "%d.%d.%d.%d"
    int32_t nat_type = NAT_UNKNOWN;
    int32_t mapped_port = 0;  // the public port of the port tested
    bool hairpin = false;
    bool preserve_port = false;
};

constexpr uint16_t kStunDefaultPort = 3478;

// Runs the NAT tests from local_port (and the port above it, both bound on bind_address) against
// the STUN server of server_text, "host[:port]", enciphered with key_text or plain when key_text
// is empty. Without an answer the result is NAT_BLOCKED, "0.0.0.0" and local_port. False only
// when the server text cannot be used (not deciphered by the key, bad port, unknown host); the
// result is then left as it was.
//
// The test binds the port itself, unless the caller holds it bound (held_socket, -1 for none):
// that socket then sends the first tests and stays the caller's.
bool DetectNat(const std::string& key_text, const std::string& server_text, StunResult& result,
               int local_port, const std::string& bind_address, uint16_t default_port,
               const StunClient& client = StunClient(), int held_socket = -1);

// The public mapping of local_port, found the same way; the NAT type is dropped. False only when
// the server text cannot be used; the outputs are then left as they were.
bool StunGetMappedAddress(const std::string& key_text, const std::string& server_text,
                          const std::string& bind_address, int local_port, int& mapped_port,
                          std::string& mapped_address, const StunClient& client = StunClient());

}  // namespace torvex
