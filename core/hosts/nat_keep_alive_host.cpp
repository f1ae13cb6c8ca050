/*
 * Reads the presence and the STUN server from the hub at each call, and sends the repeated sign-in
 * through the notifier rather than the hub.
 */
#include "core/hosts/nat_keep_alive_host.h"

#include "core/app_core.h"
#include "presence/peer_notifier.h"

namespace torvex {

uint32_t NatKeepAliveHost::OwnPresence() const {
    return hub_.OwnPresence();
}

std::string NatKeepAliveHost::StunHost() const {
    return hub_.StunHost();
}

void NatKeepAliveHost::ResendSignInToPeer(const std::string& cid, int32_t presence) {
    notifier_.ResendSignInToPeer(cid, presence);
}

}  // namespace torvex
