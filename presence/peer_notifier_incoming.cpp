// The presence notifications that contacts send: who signed in, changed presence or profile,
// deleted the user, left a voice mail, and the NAT help that comes with a sign-in; and how
// contacts answer the notices.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/core_event.h"
#include "commands/incoming_notify_command.h"
#include "commands/peer_state_command.h"
#include "foundation/service_time.h"
#include "foundation/text_helpers.h"
#include "net/peer_user_agent.h"
#include "net/socket_address.h"
#include "platform/log.h"
#include "presence/notify_documents.h"
#include "presence/peer_document.h"
#include "presence/peer_events.h"
#include "presence/peer_notifier.h"
#include "presence/peer_sender.h"
#include "service/contact_events.h"

namespace torvex {
namespace {

// Sorts the notifications in a peer's document by family, decides from the sender's address or the
// service's stamp which to believe, and hands those to handlers that update the contact book and
// tell the host. A sign-in from an address the book does not hold takes a longer path: it is
// parked in pending_sign_ins_ until OnContactFetched can judge it against the refreshed book.
// OnPeerState is a separate entry, for how contacts answered our own notices. Handlers copy what
// they need while the contact lock keeps records in place, and deliver their events after
// releasing it. The parked sign-ins have their own lock, which is released before the book is
// used.
bool Flag(const PeerElement& element, std::string_view name) {
    // Exactly 1 counts as set; a missing field, or another number such as 2, reads as false.
    return element.Number(name, 0) == 1;
}

// Who may send a notification of a family.
enum class Sender {
    // The contact it is about, from its own address.
    kContact,
    // The same, or a contact signing in again from the address the notification announces, once
    // the service gives that address for it.
    kSigningIn,
    // The service itself, its stamp on the notice: what it tells of contact requests. A user's
    // own copy of such a notice is a hint, which only its family's hint handler reads.
    kService,
};

// True when the sign-in notification announces the address it came from.
bool AnnouncesSource(const PeerElement& element, const PeerSource& source) {
    // A throwaway record holding just the announced addresses and ports lets IsAtContact apply the
    // same test here as it does to a contact in the book.
    ContactRecord announced;
    announced.ip = element.Field("IP");
    announced.port = element.Number("Port", 0);
    announced.nat_ip = element.Field("NatIP");
    announced.nat_port = element.Number("NATPort", 0);
    return IsAtContact(announced, source);
}

}  // namespace

// Each element is matched by name against the table, and its family's sender rule decides between
// the handler, the hint handler, the wait for the service and a logged drop. An element with a
// name the table lacks is passed over without a log line.
void PeerNotifier::OnIncomingNotify(IncomingNotifyCommand& command) {
    using Handler = void (PeerNotifier::*)(const PeerElement&, const std::string&);
    using HintHandler = void (PeerNotifier::*)(const PeerElement&, const IncomingNotifyCommand&);
    // One row of the dispatch table. The hint handler stays null for families whose unstamped
    // copies are to be ignored, and it takes the whole command because a hint needs more of the
    // request than its From user.
    struct Family {
        std::string_view name;
        Handler handler;
        Sender sender;
        HintHandler hint = nullptr;
    };
    // A user's copy of a request, a refusal or a withdrawal says what the service's own notice
    // and answers tell: it changes nothing.
    static constexpr Family kFamilies[] = {
        {"NotifyDeny", &PeerNotifier::OnNotifyRequestAnswer, Sender::kService},
        {"NotifyAllow", &PeerNotifier::OnNotifyRequestAnswer, Sender::kService,
         &PeerNotifier::OnPeerAcceptance},
        {"NotifyCancelPendingContact", &PeerNotifier::OnNotifyCancelPending, Sender::kService},
        {"NotifyAddContact", &PeerNotifier::OnNotifyAddContact, Sender::kService},
        {"NotifyUpdateProfile", &PeerNotifier::OnNotifyUpdateProfile, Sender::kContact},
        {"NotifyMWI", &PeerNotifier::OnNotifyMWI, Sender::kContact},
        {"NotifySignIn", &PeerNotifier::OnNotifySignIn, Sender::kSigningIn},
        {"NotifyChangePresence", &PeerNotifier::OnNotifyChangePresence, Sender::kContact},
        {"NotifyPC", &PeerNotifier::OnNotifyPC, Sender::kContact},
        {"NotifyDeleteContact", &PeerNotifier::OnNotifyDeleteContact, Sender::kContact},
        {"NotifyHF", &PeerNotifier::OnNotifyHF, Sender::kContact},
    };
    std::vector<PeerElement> elements;
    if (!ReadPeerDocument(command.GetBody(), elements)) {
        return;
    }
    const std::string& from = command.GetFromUser();
    const PeerSource& source = command.GetSource();
    // Judged once, before any handler runs, so a handler that changes or removes the contact does
    // not alter how later elements of the same document are judged.
    const bool at_contact = SentByContactAt(from, source);
    for (const PeerElement& element : elements) {
        // Ends the reading here; elements that stood before this one have already been handled and
        // keep their effect.
        if (element.name == "err") {
            return;
        }
        for (const Family& family : kFamilies) {
            if (element.name != family.name) {
                continue;
            }
            // The stamp and the address are alternatives, not additions: a service family ignores
            // at_contact, and the stamp alone does not make a contact family believed.
            const bool believed = family.sender == Sender::kService ? source.service : at_contact;
            if (believed) {
                (this->*family.handler)(element, from);
            } else if (family.sender == Sender::kService) {
                // An unstamped service notice without a hint handler ends here silently, without
                // the log line that a misplaced contact notification gets.
                if (family.hint != nullptr) {
                    (this->*family.hint)(element, command);
                }
            } else if (family.sender == Sender::kSigningIn && AnnouncesSource(element, source)) {
                // Reached when the book's address for the contact does not match the source but
                // the announced one does, as after a contact moved to another network. The sign-in
                // is kept, not applied.
                AwaitServiceOnSignIn(element, from, source);
            } else {
                DropFrom(source);
            }
            break;
        }
    }
}

// An empty From user or a login not in the book counts as not being at a contact. The reader is
// held through the comparison because the record found belongs to the book.
bool PeerNotifier::SentByContactAt(const std::string& from, const PeerSource& source) const {
    if (from.empty()) {
        return false;
    }
    const ContactBook::Reader contacts = contacts_.Read();
    const ContactRecord* contact = contacts.FindContactByLogin(from);
    return contact != nullptr && IsAtContact(*contact, source);
}

void PeerNotifier::DropFrom(const PeerSource& source) {
    // First limits the log to one line per source, so a peer that keeps sending cannot fill it.
    if (dropped_.First(source)) {
        LogLine("peer notifications from " + SourceForLog(source) +
                " dropped: not sent where their sender is");
    }
}

void PeerNotifier::AwaitServiceOnSignIn(const PeerElement& element, const std::string& from,
                                        const PeerSource& source) {
    // Anybody can announce a contact's sign-in at an address of their own: only the service knows
    // where the contact signed in.
    constexpr auto kAskAgainAfter = std::chrono::seconds(10);
    const std::string& login = element.Field("LoginID");
    // Checked before anything is stored, so a login outside the book neither adds to the map nor
    // causes a request to the service.
    if (!ClaimsSender(login, from) || contacts_.Read().FindContactByLogin(login) == nullptr) {
        DropFrom(source);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    bool ask = true;
    {
        std::lock_guard lock(sign_ins_lock_);
        // The upper-case key makes spellings that differ only in case share one entry, matching
        // the lookup in OnContactFetched.
        auto [pending, added] = pending_sign_ins_.try_emplace(ToUpper(login));
        // With sign-ins at 0, 4 and 11 seconds, the service is asked at 0 and at 11: the second
        // finds 4 seconds passed, the third 11.
        ask = added || now - pending->second.asked >= kAskAgainAfter;
        // The newest announcement replaces the waiting one even when no question is asked, so the
        // service's answer is compared with where the contact last claimed to be.
        pending->second.element = element;
        pending->second.from = from;
        pending->second.source = source;
        if (ask) {
            // Set only when a question goes out. Refreshing it on each sign-in would let a contact
            // that repeats itself every few seconds put off the next question indefinitely.
            pending->second.asked = now;
        }
    }
    if (ask) {
        // Called after the lock's scope has ended, since the notifier's lock may be held for no
        // other call.
        host_->RequestContactDetails(login);
    }
}

void PeerNotifier::OnContactFetched(const std::string& login) {
    // Handled before the sign-in lookup because that lookup returns early when no sign-in waits,
    // which would skip the acceptance.
    if (const std::optional<AcceptanceHint> acceptance = acceptances_.Take(login)) {
        ConfirmAcceptance(*acceptance);
    }
    PendingSignIn pending;
    {
        std::lock_guard lock(sign_ins_lock_);
        const auto found = pending_sign_ins_.find(ToUpper(login));
        if (found == pending_sign_ins_.end()) {
            return;
        }
        // The entry is taken out under the lock and handled after it. OnNotifySignIn takes the
        // contact lock, which must come before the notifier's lock, so calling it from inside this
        // scope would reverse the order.
        pending = std::move(found->second);
        pending_sign_ins_.erase(found);
    }
    // The same test that failed on arrival, now against the addresses the service gave. If it
    // fails again the sign-in is gone, and the contact must announce itself anew.
    if (SentByContactAt(pending.from, pending.source)) {
        OnNotifySignIn(pending.element, pending.from);
    } else {
        DropFrom(pending.source);
    }
}

// Looks up the group name itself, so callers need only the ids. Both callers in this file call it
// after their writer's scope has closed.
void PeerNotifier::PostPresenceEvent(const std::string& cid, const std::string& gid,
                                     int32_t presence, uint8_t blocked) {
    std::string group_name;
    contacts_.GetGroupNameById(group_name, gid);
    auto event =
        std::make_unique<PresenceEvent>(cid, gid, group_name, static_cast<uint32_t>(presence));
    event->blocked = blocked;
    host_->Deliver(std::move(event));
}

// Applies a believed sign-in: the contact's network facts go into the book, its relay routes are
// rebuilt, the user interface is told, and the contact is sent our own facts in return. Callers
// must have checked the source address already; here only the claimed login is compared with the
// From user.
void PeerNotifier::OnNotifySignIn(const PeerElement& element, const std::string& from) {
    ContactRecord notified;
    notified.login_id = element.Field("LoginID");
    if (!ClaimsSender(notified.login_id, from)) {
        return;
    }
    notified.presence = element.Number("Presence", 0);
    notified.ip = NumericIpv4OrNone(element.Field("IP"));
    notified.port = element.Number("Port", 0);
    notified.time_zone = element.Field("TimeZone");
    notified.dns = element.Field("DNS");
    notified.gateway = element.Field("Gateway");
    notified.domain_name = element.Field("DomainName");
    notified.nat_ip = NumericIpv4OrNone(element.Field("NatIP"));
    notified.nat_type = element.Number("NATType", 0);
    notified.nat_port = element.Number("NATPort", 0);
    notified.machine_type = element.Number("MachineType", 0);
    notified.hairpin = Flag(element, "Hairpin") ? 1 : 0;
    notified.preserve_port = Flag(element, "PreservePort") ? 1 : 0;
    notified.reachability = notified.ip == "0.0.0.0" || notified.nat_ip == "0.0.0.0" ? 1 : 0;
    // The port through which the sender's NAT sent this NOTIFY, as our relay saw it.
    const int32_t announced_port = element.Number("XPort", -1);

    std::string cid;
    std::string gid;
    uint8_t blocked = 0;
    std::string spoken;
    {
        ContactBook::Writer contacts = contacts_.Write();
        const ContactRecord* known = contacts.FindContactByLogin(notified.login_id);
        if (!known) {
            return;
        }
        gid = known->gid;
        // Takes cid and gid by reference; the cid it fills in drives the lookup, the routes and
        // the events below.
        contacts_.UpdateContactFromNotify(notified, cid, gid);
        ContactRecord* contact = contacts.FindContactByCid(cid);
        if (PeerUserAgent* agent = host_->PeerAgent()) {
            // The contact has just been heard from, so the agent need not go on treating it as a
            // peer whose answer is pending.
            agent->RemovePendingPeer(cid);
        }
        // Removal goes by login, so it must come before the adding: the other way round it would
        // take away the new routes too, and without it routes to the former address could remain.
        host_->RemoveRelayRoutes(contact->login_id);
        host_->AddRelayRoutes(*contact, announced_port);
        blocked = contact->blocked;
        spoken = contact->first_name + " " + contact->last_name + "  is Online";
    }
    PostPresenceEvent(cid, gid, notified.presence, blocked);
    // A blocked contact's sign-in still updates the book and posts its event, but raises no alert;
    // neither does a presence other than 1.
    if (notified.presence == 1 && blocked == 0) {
        host_->AlertContactOnline(spoken);
    }
    host_->NotifyContactOfSelf(cid);
}

void PeerNotifier::OnNotifyChangePresence(const PeerElement& element, const std::string& from) {
    const std::string& login = element.Field("Id");
    if (!ClaimsSender(login, from)) {
        return;
    }
    const int32_t presence = element.Number("P", 0);
    std::string cid;
    std::string gid;
    uint8_t blocked = 0;
    {
        ContactBook::Writer contacts = contacts_.Write();
        // Hands back the contact's cid and gid by reference. Both start empty, so a cid still
        // empty afterwards means there is no contact to go on with.
        contacts_.SetContactPresence(login, presence, cid, gid);
        ContactRecord* contact = contacts.FindContactByCid(cid);
        if (cid.empty() || !contact) {
            return;
        }
        // A notification from the contact shows that it reaches us.
        contact->reachability = 0;
        if (PeerUserAgent* agent = host_->PeerAgent()) {
            agent->RemovePendingPeer(cid);
        }
        // Presence 0 is also what a hidden or blocking contact announces, so those end the calls,
        // transfers and routes just as a sign-out does.
        if (presence == 0) {
            host_->EndPeerSessions(cid, contact->aid);
            host_->RemoveRelayRoutes(contact->login_id);
        }
        blocked = contact->blocked;
    }
    PostPresenceEvent(cid, gid, presence, blocked);
}

void PeerNotifier::OnNotifyUpdateProfile(const PeerElement& element, const std::string& from) {
    const std::string& login = element.Field("LoginID");
    if (!ClaimsSender(login, from)) {
        return;
    }
    const std::string& first_name = element.Field("FirstName");
    const std::string& last_name = element.Field("LastName");
    std::string cid;
    {
        ContactBook::Writer contacts = contacts_.Write();
        if (const ContactRecord* contact = contacts.FindContactByLogin(login)) {
            // Copied out of the record because the event below needs it after the writer is gone.
            cid = contact->cid;
            contacts.UpdateContactProfile(login, cid, first_name, last_name,
                                          element.Field("DisplayName"), element.Number("PicId", 0));
            // Passes the names joined by one space, so a call already in progress shows the new
            // name as well.
            host_->RenameCallParty(first_name + " " + last_name, cid);
        }
    }
    host_->Deliver(std::make_unique<ContactUpdatedEvent>(cid));
}

void PeerNotifier::OnNotifyMWI(const PeerElement& element, const std::string& from) {
    const std::string& login = element.Field("LoginID");
    if (!ClaimsSender(login, from)) {
        return;
    }
    std::string time;
    FormatServiceTime(element.Field("TIME"), time);
    {
        const ContactBook::Reader contacts = contacts_.Read();
        const ContactRecord* contact = contacts.FindContactByLogin(login);
        if (!contact) {
            return;
        }
        // The sender's account id comes from the book, not from the document, so a notice is filed
        // under the contact whose login was checked.
        host_->AddVoicemailNotice(element.Field("VMID"), time, element.Field("SUBJECT"),
                                  contact->aid);
    }
    // Delivered after the notice is filed, so whoever receives the event can already find the
    // voice mail by its id.
    host_->Deliver(std::make_unique<VoicemailNoticeEvent>(element.Field("VMID"), login));
}

void PeerNotifier::OnNotifyPC(const PeerElement& element, const std::string& from) {
    const std::string& login = element.Field("LoginID");
    if (!ClaimsSender(login, from)) {
        return;
    }
    const ContactBook::Reader contacts = contacts_.Read();
    if (const ContactRecord* contact = contacts.FindContactByLogin(login)) {
        // Without a YPort the value is -1, which asks for routes with no port route. The reader
        // stays held because the record passed is the book's own.
        host_->AddRelayRoutes(*contact, element.Number("YPort", -1));
    }
}

// The document names the contact twice, by ID and by AID, and both must belong to the From user. A
// sender giving its own ID with another contact's AID passes the first check but fails the second,
// so that other contact stays on the list.
void PeerNotifier::OnNotifyDeleteContact(const PeerElement& element, const std::string& from) {
    const std::string& login = element.Field("ID");
    const std::string& aid = element.Field("AID");
    if (!ClaimsSender(login, from)) {
        return;
    }
    std::string cid;
    {
        ContactBook::Writer contacts = contacts_.Write();
        host_->RemoveRelayRoutes(login);
        const ContactRecord* contact = contacts.FindContactByAid(aid);
        // Only the contact itself may take itself off the list.
        if (!contact || contact->aid != aid || !ClaimsSender(contact->login_id, from)) {
            return;
        }
        std::string removed_login;
        // The record found above may not be used after this call; what follows relies on the cid
        // it hands back and on the aid, which belongs to the element.
        contacts.RemoveContactByAid(aid, cid, removed_login);
        // An empty cid means nothing was removed, so no sessions are ended and no deletion is
        // announced.
        if (!cid.empty()) {
            host_->EndPeerSessions(cid, aid);
        }
    }
    if (!cid.empty()) {
        host_->Deliver(std::make_unique<ContactDeletedEvent>(cid));
    }
}

void PeerNotifier::OnNotifyHF(const PeerElement& element, const std::string& from) {
    // A missing Spread reads as 0, so a punch happens only when the contact asks for one
    // explicitly.
    if (element.Number("Spread", 0) != 1) {
        return;
    }
    std::string nat_ip;
    int32_t nat_port = 0;
    {
        const ContactBook::Reader contacts = contacts_.Read();
        const ContactRecord* contact = contacts.FindContactByLogin(from);
        // The punch goes only towards the public address we know for the sender, never towards
        // one a document names.
        if (from.empty() || !contact || contact->blocked != 0 ||
            contact->nat_ip != element.Field("IP")) {
            return;
        }
        // Address and port are copied so that the punch can be sent after the contact lock is
        // released; the port too is the book's, whatever the document says.
        nat_ip = contact->nat_ip;
        nat_port = contact->nat_port;
    }
    PunchFromSipPort(nat_ip, nat_port);
}

void PeerNotifier::OnPeerState(PeerStateCommand& command) {
    // What the neighbours and the event need is taken under the lock; the calls, transfers and
    // desktop share may wait for threads that need the lock themselves, so they come after it.
    const std::string& cid = command.GetCid();
    const uint8_t reachability = command.GetState();
    std::string aid;
    std::string gid;
    std::string group_name;
    uint32_t presence = 0;
    {
        ContactBook::Writer contacts = contacts_.Write();
        ContactRecord* contact = contacts.FindContactByCid(cid);
        if (contact == nullptr) {
            return;
        }
        // Stored for both outcomes, so a contact that answers again loses its unreachable mark
        // here without needing a new sign-in.
        contact->reachability = reachability;
        aid = contact->aid;
        gid = contact->gid;
        presence = static_cast<uint32_t>(contact->presence);
        contacts_.GetGroupNameById(group_name, gid);
        if (reachability == 1) {
            host_->RemoveRelayRoutes(contact->login_id);
        }
    }
    if (reachability == 1) {
        host_->EndPeerSessions(cid, aid);
        host_->Deliver(std::make_unique<ContactUnreachableEvent>(cid, gid, group_name));
        return;
    }
    auto event = std::make_unique<PresenceEvent>(cid, gid, group_name, presence);
    // An answer to one of our notices is not a sign-in, so the event refreshes the contact's
    // presence without marking it as having just come online.
    event->came_online = 0;
    host_->Deliver(std::move(event));
}

}  // namespace torvex
