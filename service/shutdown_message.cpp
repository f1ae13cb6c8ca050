/*
 * Checks that the shutdown text fits the cipher, fills in the forwarding target, and joins the two
 * enciphered parts into bytes that the caller has to send.
 */
#include "service/shutdown_message.h"

#include <stdexcept>

#include "core/foundation/text_helpers.h"
#include "net/forwarding_header.h"
#include "net/sip_relay.h"
#include "net/stun_nat_detection.h"

namespace torvex {

std::string BuildShutdownDatagram(const std::string& stun_server, std::string nat_ip,
                                  int32_t nat_port, const std::string& account_id,
                                  const std::string& relay_key) {
    const std::string upper = ToUpper(account_id);
    // The other copy's session id is the service's to know, not ours.
    const std::string text = SipRelay::ShutdownText(account_id, "");
    // Checked before anything is enciphered: a 36-character id gives 8 + 36 + 4 = 48, six whole
    // blocks, while 35 gives 47 and throws.
    if (upper.size() < 8 || text.size() % 8 != 0) {
        throw std::invalid_argument("the account id does not fill whole cipher blocks");
    }
    // Works on the function's own copy, so the caller's address keeps its blanks.
    ReplaceAll(nat_ip, " ", "");
    ForwardingTarget target;
    target.stun_address = stun_server;
    target.stun_port = kStunDefaultPort;
    target.peer_address = nat_ip;
    target.peer_port = static_cast<uint32_t>(nat_port);
    return EncodeForwardingHeader(target, relay_key) +
           SipRelay::EncipherMessage(text, SipRelay::UserKey(account_id));
}

}  // namespace torvex
