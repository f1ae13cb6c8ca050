// The user's network facts sent to contacts and punches towards them.

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "net/peer_user_agent.h"
#include "net/stun_client.h"
#include "presence/peer_notify_command.h"
#include "presence/peer_path.h"
#include "transfer/transfer_commands.h"

namespace torvex {

void AppCore::PunchToContact(const ContactRecord& contact) {
    if (!peer_user_agent_) {
        return;
    }
    const int32_t own = own_address_.nat_type;
    const int32_t peer = contact.nat_type;
    const bool needed =
        (own == NAT_RESTRICTED && peer >= NAT_RESTRICTED && peer <= NAT_SYMMETRIC) ||
        (own == NAT_PORT_RESTRICTED && (peer == NAT_RESTRICTED || peer == NAT_PORT_RESTRICTED));
    if (needed) {
        // The punch must leave from the SIP port itself, which the agent's socket holds.
        static constexpr std::array<uint8_t, 1> kPunch = {0};
        peer_user_agent_->SendFromSipPort(kPunch, contact.nat_ip,
                                          static_cast<uint16_t>(contact.nat_port));
    }
}

void AppCore::NotifyContactOfSelf(const std::string& cid) {
    CommandWorker* worker = Worker();
    if (worker == nullptr) {
        return;
    }
    auto command = std::make_unique<PeerNotifyCommand>();
    command->subtype = kNotifyPc;
    command->login = own_profile_.login_id;
    command->address = own_address_;
    command->target = contacts_.CopyContactByCid(cid);
    const ContactRecord* contact = command->target.get();
    if (contact == nullptr || ChoosePeerPath(*contact) != PEER_PATH_PUBLIC ||
        contact->blocked != 0) {
        return;
    }
    const int32_t own = own_address_.nat_type;
    const bool wanted = own == NAT_SYMMETRIC
                            ? contact->nat_type >= NAT_OPEN && contact->nat_type <= NAT_RESTRICTED
                            : own_address_.preserve_port == 0 || own == NAT_RESTRICTED;
    if (wanted) {
        worker->Post(std::move(command));
    }
}

void AppCore::CancelFileTransfersWith(const std::string& contact) {
    if (CommandWorker* worker = Worker()) {
        worker->Post(std::make_unique<EndFileTransfersCommand>(contact));
    }
}

}  // namespace torvex
