/*
 * Turns a server text, enciphered or plain, into a STUN server address, runs the client's NAT
 * tests against it and hands back what they found. Both public functions go through FindMapping,
 * which fills a Mapping local to the caller. They copy it to their outputs only after it has
 * returned true, so a refused server text leaves those outputs untouched.
 */
#include "net/stun_nat_detection.h"

#include <stdexcept>

#include "foundation/hex_text.h"
#include "net/stun_codec.h"

namespace torvex {
namespace {

struct Mapping {
    int nat_type = NAT_UNKNOWN;
    std::string address;
    int port = 0;
    bool hairpin = false;
    bool preserve_port = false;
};

// False when the server text does not give a usable server.
bool FindMapping(const std::string& key_text, const std::string& server_text, int local_port,
                 const std::string& bind_address, uint16_t default_port, const StunClient& client,
                 Mapping& mapping, int held_socket = -1) {
    // Without a key this copy is parsed as it stands; with one, the deciphered text replaces it
    // first.
    std::string plain = server_text;
    if (!key_text.empty()) {
        try {
            DecryptHexString(key_text, server_text, plain);
        } catch (const std::runtime_error&) {
            // Not an enciphered text this key opens: there is no server to ask.
            return false;
        }
    }
    StunEndpoint server;
    if (!StunCodec::ParseServerAddress(plain, server, default_port)) {
        return false;
    }
    StunEndpoint mapped;
    // Set beforehand because the test takes this field as an output: if it writes no port, the
    // local one remains.
    mapping.port = local_port;
    mapping.nat_type =
        client.RunNatTest(server, false, &mapping.preserve_port, &mapping.hairpin, local_port,
                          &mapped, &mapping.port, bind_address, held_socket);
    mapping.address = StunAddressText(mapped.address);
    return true;
}

}  // namespace

bool DetectNat(const std::string& key_text, const std::string& server_text, StunResult& result,
               int local_port, const std::string& bind_address, uint16_t default_port,
               const StunClient& client, int held_socket) {
    Mapping mapping;
    if (!FindMapping(key_text, server_text, local_port, bind_address, default_port, client, mapping,
                     held_socket)) {
        return false;
    }
    result.mapped_address = mapping.address;
    result.nat_type = mapping.nat_type;
    result.mapped_port = mapping.port;
    result.hairpin = mapping.hairpin;
    result.preserve_port = mapping.preserve_port;
    return true;
}

bool StunGetMappedAddress(const std::string& key_text, const std::string& server_text,
                          const std::string& bind_address, int local_port, int& mapped_port,
                          std::string& mapped_address, const StunClient& client) {
    Mapping mapping;
    // No held socket is passed, so the default of -1 applies and the test binds local_port itself.
    if (!FindMapping(key_text, server_text, local_port, bind_address, kStunDefaultPort, client,
                     mapping)) {
        return false;
    }
    mapped_port = mapping.port;
    mapped_address = mapping.address;
    return true;
}

}  // namespace torvex
