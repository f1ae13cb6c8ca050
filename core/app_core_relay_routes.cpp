// Which relay routes a contact needs, by the user's NAT type and the contact's.

#include <initializer_list>

#include "core/app_core.h"
#include "net/peer_uat.h"
#include "net/peer_user_agent.h"
#include "net/stun_client.h"

namespace torvex {

void AppCore::AddRelayRoutes(const ContactRecord& contact, int32_t port) {
    if (!peer_user_agent_ || ChoosePeerPath(contact) != PEER_PATH_PUBLIC || contact.blocked != 0 ||
        contact.presence < 1 || contact.presence > 3) {
        return;
    }
    const int32_t own = own_address_.nat_type;
    const int32_t peer = contact.nat_type;
    auto among = [](int32_t type, std::initializer_list<int32_t> types) {
        for (int32_t one : types) {
            if (type == one) {
                return true;
            }
        }
        return false;
    };
    // Each test stands on its own: a pair may need more than one route.
    if ((own == NAT_PORT_RESTRICTED && peer == NAT_SYMMETRIC) ||
        (own == NAT_SYMMETRIC && among(peer, {NAT_PORT_RESTRICTED, NAT_SYMMETRIC}))) {
        peer_user_agent_->AddRelayedPeer(contact.login_id, contact.nat_ip, contact.nat_port);
    }
    if ((among(own, {NAT_OPEN, NAT_FULL_CONE, NAT_RESTRICTED}) &&
         among(peer, {NAT_RESTRICTED, NAT_PORT_RESTRICTED, NAT_SYMMETRIC})) ||
        (own == NAT_PORT_RESTRICTED && among(peer, {NAT_RESTRICTED, NAT_PORT_RESTRICTED}))) {
        peer_user_agent_->AddPunchPeer(contact.login_id, contact.nat_ip, contact.nat_port);
    }
    if (port != -1 && among(own, {NAT_OPEN, NAT_FULL_CONE, NAT_RESTRICTED}) &&
        peer == NAT_SYMMETRIC) {
        peer_user_agent_->AddPortPeer(contact.login_id, contact.nat_ip, port);
    }
}

void AppCore::RemoveRelayRoutes(const std::string& login) {
    if (!peer_user_agent_) {
        return;
    }
    peer_user_agent_->RemovePunchPeer(login);
    peer_user_agent_->RemovePortPeer(login);
    peer_user_agent_->RemoveRelayedPeer(login);
}

}  // namespace torvex
