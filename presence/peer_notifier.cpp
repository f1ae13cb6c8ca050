// The sending side of the presence notifications: the posters, the documents each recipient gets
// and the NAT follow-ups that the two sides' NAT types need.

#include "presence/peer_notifier.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "commands/command_table.h"
#include "commands/incoming_notify_command.h"
#include "commands/peer_state_command.h"
#include "foundation/text_helpers.h"
#include "net/peer_uat.h"
#include "net/peer_user_agent.h"
#include "net/stun_client.h"
#include "presence/contact_answers.h"
#include "presence/notify_documents.h"
#include "presence/peer_notify_command.h"
#include "presence/peer_path.h"

namespace torvex {
namespace {

// The own presence that means hidden; others see it as offline.
constexpr uint32_t kHiddenPresence = 4;

bool IsOneOf(int32_t type, std::initializer_list<int32_t> types) {
    for (int32_t one : types) {
        if (type == one) {
            return true;
        }
    }
    return false;
}

// A symmetric NAT sends from a port nobody can guess: the receiver learns it from the placeholder
// its relay fills in.
bool NeedsPortPlaceholder(int32_t path, int32_t own_nat, int32_t peer_nat) {
    // Port-restricted and symmetric peers get no placeholder, even when the own side is symmetric.
    return path == PEER_PATH_PUBLIC && own_nat == NAT_SYMMETRIC &&
           IsOneOf(peer_nat, {NAT_OPEN, NAT_FULL_CONE, NAT_RESTRICTED});
}

bool NeedsHfFollowUp(int32_t path, int32_t own_nat, int32_t peer_nat) {
    // This is one of the pairs that NeedsPortPlaceholder accepts too, so for the same path and NAT
    // types a recipient of the HF follow-up also gets the placeholder.
    return path == PEER_PATH_PUBLIC && own_nat == NAT_SYMMETRIC && peer_nat == NAT_RESTRICTED;
}

OwnNames NamesOf(const PeerNotifyCommand& command) {
    return {command.first_name, command.last_name, command.display_name};
}

}  // namespace

// Login and own address are taken when the command is made, and the handler writes the documents
// from them. A change of address between posting and handling therefore does not show in the
// sign-in text.
std::unique_ptr<PeerNotifyCommand> PeerNotifier::MakeNotifyCommand(uint32_t subtype) const {
    auto command = std::make_unique<PeerNotifyCommand>();
    command->subtype = subtype;
    command->login = host_->OwnProfile().login_id;
    command->address = host_->OwnAddress();
    return command;
}

int32_t PeerNotifier::PathTo(const ContactRecord& contact) const {
    // Uses the own address as the host has it when the command runs, not the one stored in the
    // command.
    return ChoosePeerPath(contact.nat_ip, host_->OwnAddress().nat_ip);
}

void PeerNotifier::Reset() {
    {
        // The lock covers the pending sign-ins alone and is released before the acceptances are
        // cleared.
        std::lock_guard lock(sign_ins_lock_);
        pending_sign_ins_.clear();
    }
    acceptances_.Clear();
}

// ---------------------------------------------------------------------------------------------
// The posters

void PeerNotifier::NotifyPeersOfSignIn(int32_t presence) {
    // A sign-in would show a hidden user as online, so nothing is queued at all.
    if (IsHidden()) {
        return;
    }
    auto command = MakeNotifyCommand(kNotifySignInAll);
    command->presence = presence;
    host_->Post(std::move(command));
}

void PeerNotifier::NotifyPeersSignOut() {
    // There is no test for hidden here: OnNotifyPeers posts the sign-out request after handling
    // this command, so leaving the command out would leave out the sign-out itself.
    host_->Post(MakeNotifyCommand(kNotifySignOutAll));
}

void PeerNotifier::NotifyPeersPresence() {
    auto command = MakeNotifyCommand(kNotifyPresenceAll);
    const uint32_t presence = host_->OwnPresence();
    // Hidden (4) goes out as 0, the same presence that a sign-out sends; other values pass
    // unchanged, so 1 stays 1.
    command->presence = presence == kHiddenPresence ? 0 : static_cast<int32_t>(presence);
    host_->Post(std::move(command));
}

void PeerNotifier::NotifyProfileChange() {
    const AccountProfile& own = host_->OwnProfile();
    auto command = MakeNotifyCommand(kNotifyUpdateProfile);
    command->first_name = own.first_name;
    command->last_name = own.last_name;
    command->display_name = own.display_name;
    command->picture_id = own.picture_id;
    host_->Post(std::move(command));
}

void PeerNotifier::NotifyPeerContactAdded(const std::string& rid) {
    if (IsHidden()) {
        return;
    }
    {
        const ContactBook::Reader contacts = contacts_.Read();
        const ContactRequest* request = contacts.FindSentRequest(rid);
        // Without an address the service saw the user asked offline or hidden: nobody to tell.
        if (request == nullptr || HasNoAddress(PeerAddressOf(*request))) {
            return;
        }
    }
    const AccountProfile& own = host_->OwnProfile();
    auto command = MakeNotifyCommand(kNotifyAddContact);
    // The rid travels instead of the request: RequestPartyOf looks it up again when the command
    // runs, and if the request is gone by then, nothing is sent.
    command->rid = rid;
    command->first_name = own.first_name;
    command->last_name = own.last_name;
    command->display_name = own.display_name;
    command->aid = own.aid;
    host_->Post(std::move(command));
}

void PeerNotifier::NotifyPeerAllow(const std::string& rid, const std::string& cid) {
    if (IsHidden()) {
        return;
    }
    auto command = MakeNotifyCommand(kNotifyAllow);
    command->rid = rid;
    // Just the CID is stored. RecipientOf copies the contact from the book when the command runs,
    // so one removed in the meantime gets no acceptance.
    command->target_cid = cid;
    host_->Post(std::move(command));
}

void PeerNotifier::NotifyPeerDeny(const std::string& rid,
                                  std::unique_ptr<ContactRecord> requester) {
    // The requester's record is owned by this call; when the user is hidden it is simply released
    // and the requester hears nothing.
    if (IsHidden() || !requester) {
        return;
    }
    auto command = MakeNotifyCommand(kNotifyDeny);
    command->rid = rid;
    command->target = std::move(requester);
    host_->Post(std::move(command));
}

void PeerNotifier::NotifyPeerCancelPending(std::unique_ptr<ContactRequest> request) {
    if (!request) {
        return;
    }
    auto command = MakeNotifyCommand(kNotifyCancelPending);
    // The rid has to be copied before the request is moved into the command; the other way round
    // this line would read through a null pointer.
    command->rid = request->rid;
    command->request = std::move(request);
    host_->Post(std::move(command));
}

void PeerNotifier::NotifyPeerSignIn(const std::string& cid, uint8_t blocked) {
    if (IsHidden()) {
        return;
    }
    std::unique_ptr<ContactRecord> copy = contacts_.CopyContactByCid(cid);
    if (!copy || copy->presence == 0) {
        return;
    }
    // A blocked contact is told presence 0 through the presence subtype, because NotifyOne sends
    // no sign-in to a record marked blocked. With own presence 2, blocked 1 sends a presence
    // change to 0, and blocked 0 sends a sign-in carrying 2.
    auto command = MakeNotifyCommand(blocked != 0 ? kNotifyPresenceOne : kNotifySignInOne);
    command->presence = blocked != 0 ? 0 : static_cast<int32_t>(host_->OwnPresence());
    command->target = std::move(copy);
    host_->Post(std::move(command));
}

void PeerNotifier::NotifyPeerContactDeleted(std::unique_ptr<ContactRecord> deleted) {
    if (!deleted) {
        return;
    }
    auto command = MakeNotifyCommand(kNotifyDeleteContact);
    command->aid = host_->OwnProfile().aid;
    // The record travels with the command, so the recipient is found without the book, whether or
    // not the contact is still in it.
    command->target = std::move(deleted);
    host_->Post(std::move(command));
}

void PeerNotifier::NotifyPeerVoicemail(const std::string& aid, const std::string& vmid,
                                       const std::string& time, const std::string& subject) {
    std::string cid;
    {
        // The contact is judged while the reader is open, and its CID is copied out so that the
        // reader is closed before posting. NotifyOne later takes a fresh copy by that CID and does
        // not repeat these tests.
        const ContactBook::Reader contacts = contacts_.Read();
        const ContactRecord* contact = contacts.FindContactByAid(aid);
        if (!contact || contact->blocked != 0 || contact->presence == 0 ||
            contact->reachability != 0) {
            return;
        }
        cid = contact->cid;
    }
    auto command = MakeNotifyCommand(kNotifyVoicemail);
    command->target_cid = cid;
    command->vmid = vmid;
    command->time = time;
    command->subject = subject;
    host_->Post(std::move(command));
}

void PeerNotifier::ResendSignInToPeer(const std::string& cid, int32_t presence) {
    // The presence is the caller's and is sent as given. A contact that is blocked or at presence
    // 0 is not filtered here but in NotifyOne, which sends it no sign-in.
    std::unique_ptr<ContactRecord> copy = contacts_.CopyContactByCid(cid);
    if (!copy) {
        return;
    }
    auto command = MakeNotifyCommand(kNotifySignInOne);
    command->presence = presence;
    command->target = std::move(copy);
    host_->Post(std::move(command));
}

// ---------------------------------------------------------------------------------------------
// Sending

void PeerNotifier::SendNotifyTo(const ContactRecord& contact, int32_t path, const std::string& body,
                                bool track) {
    // Without a peer agent the document is dropped and the caller is not told. BroadcastNotify and
    // NotifyOne ask for tracking on sign-ins and the silent notification, not on the others.
    if (PeerUserAgent* agent = host_->PeerAgent()) {
        agent->SendNotify(ToPeerContact(contact), path, body, track);
    }
}

void PeerNotifier::PunchFromSipPort(const std::string& ip, int32_t port) {
    // The punch must leave from the port the NAT maps for the SIP agent: the agent's own socket
    // sends it, so no raw socket is needed.
    static constexpr std::array<uint8_t, 1> kPunch = {0};
    PeerUserAgent* agent = host_->PeerAgent();
    // The port is a 32-bit number here while a real one has 16 bits, so 0, negative values and
    // 65536 send nothing.
    if (agent && port > 0 && port <= 65535) {
        agent->SendFromSipPort(kPunch, ip, port);
    }
}

void PeerNotifier::AddAllowRoute(const ContactRecord& contact) {
    if (PeerUserAgent* agent = host_->PeerAgent()) {
        agent->AddAllowRoute(contact.login_id, contact.nat_ip, contact.nat_port);
    }
}

void PeerNotifier::SendHfFollowUp(const ContactRecord& contact, int32_t path) {
    const AddressProfile& own = host_->OwnAddress();
    if (!NeedsHfFollowUp(path, own.nat_type, contact.nat_type)) {
        return;
    }
    // The route is added before the HF document leaves, so it is in place by the time the peer can
    // react. Past the test above the path is the public one.
    if (PeerUserAgent* agent = host_->PeerAgent()) {
        agent->AddHfRoute(contact.login_id, contact.nat_ip, contact.nat_port);
    }
    SendNotifyTo(contact, path, WriteNotifyHF(own.nat_ip, own.nat_port), false);
}

void PeerNotifier::RegisterCommands(CommandTable& table) {
    table.Register(CMD_NOTIFY_PEERS, *this, &PeerNotifier::OnNotifyPeers);
    table.Register(CMD_INCOMING_NOTIFY, *this, &PeerNotifier::OnIncomingNotify);
    table.Register(CMD_PEER_STATE, *this, &PeerNotifier::OnPeerState);
}

void PeerNotifier::OnNotifyPeers(PeerNotifyCommand& command) {
    // The four broadcast subtypes walk the contact book and the rest go to one recipient. A new
    // subtype meant for all contacts has to be listed here, or it ends in NotifyOne, whose default
    // case sends nothing.
    switch (command.subtype) {
        case kNotifySignInAll:
        case kNotifySignOutAll:
        case kNotifyPresenceAll:
        case kNotifyUpdateProfile:
            BroadcastNotify(command);
            break;
        default:
            NotifyOne(command);
            break;
    }
    // Comes after the broadcast, so the contacts' notifications have been handed over before the
    // sign-out is requested. It is posted even when no contact was there to be told.
    if (command.subtype == kNotifySignOutAll) {
        host_->PostSignOutRequest();
    }
}

void PeerNotifier::BroadcastNotify(const PeerNotifyCommand& command) {
    const uint32_t subtype = command.subtype;
    const AddressProfile& own = command.address;
    // The contacts are used in place, not copied, so the reader stays open for the whole loop, and
    // the punches and sends run while it is held.
    const ContactBook::Reader contacts = contacts_.Read();
    for (const auto& contact : contacts.Store().contacts) {
        // Blocked contacts and those at presence 0 are skipped for each subtype. Reachability
        // counts for all but the sign-in: a contact with reachability 1 still gets the sign-in,
        // but no sign-out, presence or profile change.
        if (contact->blocked != 0 || contact->presence == 0 ||
            (subtype != kNotifySignInAll && contact->reachability != 0)) {
            continue;
        }
        const int32_t path = PathTo(*contact);
        std::string body;
        switch (subtype) {
            case kNotifySignInAll:
                body =
                    WriteNotifySignIn(command.login, command.presence, own,
                                      NeedsPortPlaceholder(path, own.nat_type, contact->nat_type));
                // The punch and the HF follow-up go first; the sign-in itself is sent at the end
                // of the loop body.
                if (path == PEER_PATH_PUBLIC) {
                    host_->PunchToContact(*contact);
                }
                SendHfFollowUp(*contact, path);
                break;
            case kNotifySignOutAll:
                // A sign-out has no document of its own: it is a presence change to 0.
                body = WriteNotifyChangePresence(command.login, 0, contact->login_id);
                break;
            case kNotifyPresenceAll:
                body =
                    WriteNotifyChangePresence(command.login, command.presence, contact->login_id);
                break;
            // Reached by kNotifyUpdateProfile alone, since OnNotifyPeers passes just four subtypes
            // to this method.
            default:
                body =
                    WriteNotifyUpdateProfile(command.login, NamesOf(command), command.picture_id);
                break;
        }
        SendNotifyTo(*contact, path, body, subtype == kNotifySignInAll);
    }
}

std::optional<ContactRecord> PeerNotifier::RecipientOf(const PeerNotifyCommand& command) const {
    // Whichever way the recipient is found, the result is a copy, so NotifyOne holds no contact
    // reader while it sends.
    switch (command.subtype) {
        case kNotifyAllow:
        case kNotifyVoicemail: {
            // The store's own contact, as it is now.
            std::unique_ptr<ContactRecord> copy = contacts_.CopyContactByCid(command.target_cid);
            return copy ? std::optional(std::move(*copy)) : std::nullopt;
        }
        case kNotifyAddContact:
        case kNotifyDeny:
        case kNotifyCancelPending: {
            // Someone who is no contact, where the service's answer says it is; nobody while it
            // gave no address.
            std::optional<ContactRecord> address = RequestPartyOf(command);
            return address && !HasNoAddress(*address) ? address : std::nullopt;
        }
        default:
            // The remaining subtypes use the record that the poster attached, as it was when the
            // command was made; without one there is nobody to send to.
            return command.target ? std::optional(*command.target) : std::nullopt;
    }
}

std::optional<ContactRecord> PeerNotifier::RequestPartyOf(const PeerNotifyCommand& command) const {
    // An added contact is found through the sent request in the book. Otherwise the request
    // carried by the command comes first, as for a cancelled one, and then the target record, as
    // for a denial.
    if (command.subtype == kNotifyAddContact) {
        const ContactBook::Reader contacts = contacts_.Read();
        const ContactRequest* request = contacts.FindSentRequest(command.rid);
        return request ? std::optional(PeerAddressOf(*request)) : std::nullopt;
    }
    if (command.request) {
        return PeerAddressOf(*command.request);
    }
    return command.target ? std::optional(*command.target) : std::nullopt;
}

void PeerNotifier::NotifyOne(PeerNotifyCommand& command) {
    const AddressProfile& own = command.address;
    const std::optional<ContactRecord> found = RecipientOf(command);
    if (!found) {
        return;
    }
    // Refers into found, which keeps the copy alive until the method returns.
    const ContactRecord& recipient = *found;
    const int32_t path = PathTo(recipient);
    const bool is_public = path == PEER_PATH_PUBLIC;
    switch (command.subtype) {
        case kNotifySignInOne:
            if (recipient.blocked != 0 || recipient.presence == 0) {
                return;
            }
            if (is_public) {
                host_->PunchToContact(recipient);
            }
            SendHfFollowUp(recipient, path);
            SendNotifyTo(
                recipient, path,
                WriteNotifySignIn(command.login, command.presence, own,
                                  NeedsPortPlaceholder(path, own.nat_type, recipient.nat_type)),
                true);
            break;
        case kNotifyPresenceOne:
            // Blocked is not tested here, because NotifyPeerSignIn uses this subtype to tell a
            // blocked contact presence 0.
            SendNotifyTo(
                recipient, path,
                WriteNotifyChangePresence(command.login, command.presence, recipient.login_id),
                false);
            break;
        case kNotifyAddContact:
            // The route is added before the document is sent, as in each case below that adds one.
            if (is_public) {
                AddAllowRoute(recipient);
            }
            SendNotifyTo(recipient, path,
                         WriteNotifyAddContact(command.rid, command.login, NamesOf(command), own,
                                               command.aid),
                         false);
            break;
        case kNotifyAllow: {
            const int32_t own_nat = own.nat_type;
            const int32_t peer_nat = recipient.nat_type;
            // Two groups of NAT pairs get the route: a non-symmetric own side with a restricted,
            // port-restricted or symmetric peer, and two symmetric sides. So NAT_OPEN towards
            // NAT_SYMMETRIC adds it, while NAT_SYMMETRIC towards NAT_RESTRICTED does not and is
            // the pair that SendHfFollowUp serves next.
            if (is_public &&
                ((IsOneOf(own_nat,
                          {NAT_OPEN, NAT_FULL_CONE, NAT_RESTRICTED, NAT_PORT_RESTRICTED}) &&
                  IsOneOf(peer_nat, {NAT_RESTRICTED, NAT_PORT_RESTRICTED, NAT_SYMMETRIC})) ||
                 (own_nat == NAT_SYMMETRIC && peer_nat == NAT_SYMMETRIC))) {
                AddAllowRoute(recipient);
            }
            SendHfFollowUp(recipient, path);
            // The acceptance names the own public address, which the requester punches towards
            // once the service shows it as this user's.
            SendNotifyTo(
                recipient, path,
                WriteNotifyAllow(command.rid, command.login,
                                 AcceptanceHelp{recipient.cid, own.nat_ip, own.nat_port,
                                                NeedsPortPlaceholder(path, own_nat, peer_nat)}),
                false);
            // Here the punch follows the document, whereas the sign-in case punches first.
            if (is_public) {
                host_->PunchToContact(recipient);
            }
            break;
        }
        case kNotifyDeny:
        case kNotifyCancelPending:
            if (is_public) {
                AddAllowRoute(recipient);
            }
            // The two subtypes differ in the document alone, and both documents name the request
            // by its rid without the user's login.
            SendNotifyTo(recipient, path,
                         command.subtype == kNotifyDeny
                             ? WriteNotifyDeny(command.rid)
                             : WriteNotifyCancelPendingContact(command.rid),
                         false);
            break;
        case kNotifyDeleteContact:
            if (is_public) {
                AddAllowRoute(recipient);
            }
            // No rid belongs to a deletion, so the document names the user by login and account id
            // instead.
            SendNotifyTo(recipient, path, WriteNotifyDeleteContact(command.login, command.aid),
                         false);
            break;
        case kNotifyVoicemail:
            SendNotifyTo(recipient, path,
                         WriteNotifyMWI(command.login, command.vmid, command.time, command.subject),
                         false);
            break;
        case kNotifyPc:
            SendNotifyTo(recipient, path, WriteNotifyPC(command.login), false);
            break;
        case kNotifySilent:
            // Takes nothing from the command but its recipient, and is tracked as a sign-in is.
            SendNotifyTo(recipient, path, WriteNotifySilent(), true);
            break;
        default:
            break;
    }
}

}  // namespace torvex
