/*
 * Sends one-byte datagrams on a timer so that NAT mappings stay open, and on a slower count probes
 * the contacts. A tick serves the STUN host, the media ports and the proxy agent first, then the
 * contacts, from lists gathered under the book's lock. The NAT type set from outside steers only
 * the STUN datagram, and the round count carries over between ticks.
 */
#include "core/nat_keep_alive.h"

#include <array>
#include <utility>
#include <vector>

#include "calls/call_table.h"
#include "commands/command_table.h"
#include "net/keep_nat_open_command.h"
#include "net/peer_user_agent.h"
#include "net/proxy_user_agent.h"
#include "net/stun_nat_detection.h"
#include "presence/contact_book.h"
#include "presence/peer_path.h"

namespace torvex {
namespace {

constexpr uint32_t kTicksPerProbe = 12;
constexpr std::array<uint8_t, 1> kKeepAlive = {0};

// A nonzero reachability puts a contact on the resend list instead, so no contact is served from
// both lists in one tick.
bool Reachable(const ContactRecord& contact) {
    return contact.blocked == 0 && contact.presence != 0 && contact.reachability == 0;
}

}  // namespace

void NatKeepAlive::RegisterCommands(CommandTable& table) {
    table.Register(CMD_KEEP_NAT_OPEN, *this, &NatKeepAlive::OnFirewallTimer);
}

void NatKeepAlive::Reset() {
    restrictive_ = false;
    rounds_ = 0;
}

void NatKeepAlive::OnFirewallTimer(KeepNatOpenCommand& /*command*/) {
    const std::string stun_host = host_->StunHost();
    PeerUserAgent* agent = host_->PeerAgent();
    // The SIP port's mapping stays open only while datagrams leave from that very port; the agent
    // owns its socket, so this needs no raw socket and no special rights.
    if (restrictive_ && agent != nullptr) {
        agent->SendFromSipPort(kKeepAlive, stun_host, kStunDefaultPort);
    }
    calls_.SendMediaKeepAlives(stun_host, kStunDefaultPort);
    if (ProxyUserAgent* proxy = host_->ProxyAgent()) {
        proxy->SendPinholeKeepAlives();
    }

    // Rounds 1 to 11 give false; the twelfth gives true and the count returns to 0. Counting comes
    // before the early return below, so ticks spent hidden advance it too.
    const bool probe_round = ++rounds_ >= kTicksPerProbe;
    if (probe_round) {
        rounds_ = 0;
    }
    // A hidden user sends the contacts nothing from here, though the keep-alives above have
    // already gone out.
    if (host_->OwnProfile().hidden != 0 || agent == nullptr) {
        return;
    }
    // The targets are copied under the contact lock and served after it.
    std::vector<std::string> resend;
    std::vector<std::pair<PeerContact, int32_t>> targets;
    {
        const std::string& own_nat_ip = host_->OwnAddress().nat_ip;
        const ContactBook::Reader contacts = contacts_.Read();
        for (const auto& contact : contacts.Store().contacts) {
            if (probe_round && contact->reachability != 0 && contact->presence != 0 &&
                contact->blocked == 0) {
                resend.push_back(contact->cid);
            }
            if (Reachable(*contact)) {
                targets.emplace_back(ToPeerContact(*contact),
                                     ChoosePeerPath(contact->nat_ip, own_nat_ip));
            }
        }
    }
    for (const std::string& cid : resend) {
        host_->ResendSignInToPeer(cid, static_cast<int32_t>(host_->OwnPresence()));
    }
    for (const auto& target : targets) {
        const PeerContact& contact = target.first;
        // On a probe round the notify takes the place of the plain datagram.
        if (probe_round) {
            agent->SendProbeNotify(contact, target.second, "");
        } else if (target.second == PEER_PATH_PUBLIC) {
            agent->SendFromSipPort(kKeepAlive, contact.nat_ip, contact.nat_port);
        } else {
            agent->SendFromSipPort(kKeepAlive, contact.ip, contact.port);
        }
    }
}

}  // namespace torvex
