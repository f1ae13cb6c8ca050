#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "commands/peer_source.h"
#include "foundation/contact_records.h"
#include "presence/acceptance_hints.h"
#include "presence/contact_book.h"
#include "presence/peer_document.h"
#include "presence/peer_sender.h"
#include "service/subsystem_host.h"

namespace torvex {

class CommandTable;
class IncomingNotifyCommand;
class PeerStateCommand;
class PeerNotifyCommand;
class PeerUserAgent;

// The presence notifications between users: the posters that copy the own facts into one
// notification and queue it, the worker's side that writes each recipient's document and sends
// it with the NAT follow-ups the two NAT types need, and the reading of the notifications
// contacts send, contact requests included.
//
// What a notification says about a contact is believed only from that contact's own user (the
// request's From user) sending from the contact's own address. What it says of the service's
// state, a request filed, answered or withdrawn, changes the user's lists only when the service
// itself tells it: its notice carries the service's stamp (net/service_notice.h). The requests'
// notices that users' programs send each other are hints: a withdrawal, a refusal or a new request
// from a program changes nothing (the service's own notice and answers tell the same), and an
// acceptance is believed once the service shows the link, its NAT help (a punch, the port the
// accepting NAT sent from) taken only when its seal holds under the pair key the service then
// gives.
//
// The notifier's lock guards the sign-ins that wait for the service. Lock order: the contact lock
// before the notifier's lock; the notifier's lock is held for no other call.
class PeerNotifier {
public:
    // What the notifier needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // The signed-in user's presence (4: hidden).
        virtual uint32_t OwnPresence() const = 0;
        // The SIP agent between users; null while no session runs.
        virtual PeerUserAgent* PeerAgent() = 0;
        // The relay routes the two NAT types need (port -1: no port route), and their removal.
        virtual void AddRelayRoutes(const ContactRecord& contact, int32_t port) = 0;
        virtual void RemoveRelayRoutes(const std::string& login) = 0;
        // A hole punch from the SIP port towards the contact when the NAT types need one.
        virtual void PunchToContact(const ContactRecord& contact) = 0;
        // The own network facts to a contact that needs them.
        virtual void NotifyContactOfSelf(const std::string& cid) = 0;
        // The service's sign-out, after the peers heard it.
        virtual void PostSignOutRequest() = 0;
        // Fetches a contact that accepted the user's request.
        virtual void RequestContactDetails(const std::string& login) = 0;
        // Ends the calls, file transfers and desktop share held with the contact.
        virtual void EndPeerSessions(const std::string& cid, const std::string& aid) = 0;
        // Gives the call party of that contact its new name.
        virtual void RenameCallParty(const std::string& name, const std::string& cid) = 0;
        // The alert the user chose for a contact coming online, while a user interface shows it;
        // spoken is what a voice says.
        virtual void AlertContactOnline(const std::string& spoken) = 0;
        // Files a contact's voice-mail notice, newest first; time is local.
        virtual void AddVoicemailNotice(const std::string& vmid, const std::string& time,
                                        const std::string& subject,
                                        const std::string& sender_aid) = 0;
    };

    // The book must outlive the notifier.
    PeerNotifier(std::unique_ptr<Host> host, ContactBook& contacts)
        : host_(std::move(host)), contacts_(contacts) {}

    PeerNotifier(const PeerNotifier&) = delete;
    PeerNotifier& operator=(const PeerNotifier&) = delete;

    // --- The posters; none posts without a worker, and those that would show a hidden user
    // (sign-in, blocking) post nothing while the user is hidden. Any thread.

    // To every online contact that is not blocked.
    void NotifyPeersOfSignIn(int32_t presence);
    // Presence 0 to the reachable contacts, then the sign-out request.
    void NotifyPeersSignOut();
    // The own presence, hidden announced as offline, to the reachable contacts.
    void NotifyPeersPresence();
    // The own names and picture id to the reachable contacts.
    void NotifyProfileChange();
    // The request of the sent list with that RID (exact) to its person, when the service gave
    // an address for it; locks.
    void NotifyPeerContactAdded(const std::string& rid);
    // The acceptance to the new contact, found again by its CID when the notice is sent.
    void NotifyPeerAllow(const std::string& rid, const std::string& cid);
    // The refusal to the requester, at the address the service's answer gave.
    void NotifyPeerDeny(const std::string& rid, std::unique_ptr<ContactRecord> requester);
    // The withdrawal to the user asked, also while hidden.
    void NotifyPeerCancelPending(std::unique_ptr<ContactRequest> request);
    // Blocking announces presence 0 to the contact, unblocking a sign-in.
    void NotifyPeerSignIn(const std::string& cid, uint8_t blocked);
    void NotifyPeerContactDeleted(std::unique_ptr<ContactRecord> deleted);
    // To the online, reachable, unblocked contact with that AID.
    void NotifyPeerVoicemail(const std::string& aid, const std::string& vmid,
                             const std::string& time, const std::string& subject);
    // A sign-in again, to a contact that stopped answering.
    void ResendSignInToPeer(const std::string& cid, int32_t presence);

    // Makes the three below the handlers of their commands.
    void RegisterCommands(CommandTable& table);
    // Worker thread: writes the queued notification, picks its recipients and sends it.
    void OnNotifyPeers(PeerNotifyCommand& command);
    // Worker thread: reads a NOTIFY body from a peer and handles each notification in it that its
    // sender may send, up to a refusal; the others are dropped, logged once per source.
    void OnIncomingNotify(IncomingNotifyCommand& command);
    // Worker thread: how a contact answered a notice. The contact takes the reachability (0
    // reachable, 1 unreachable); an unreachable one has its relay routes removed and its calls,
    // transfers and desktop share ended. Then CEV_CONTACT_UNREACHABLE or CEV_PRESENCE, for every
    // known contact. The contact lock is not held while the neighbours are called.
    void OnPeerState(PeerStateCommand& command);

    // Worker thread: the service's word on the contact of that login (any case) has reached the
    // book; a sign-in it announced from a new address is believed now when that address is the
    // one the service gave, and its acceptance of the user's request, with the NAT help its seal
    // vouches for.
    void OnContactFetched(const std::string& login);
    // Forgets the sign-ins and acceptances awaiting the service at the end of a session.
    void Reset();

private:
    std::unique_ptr<PeerNotifyCommand> MakeNotifyCommand(uint32_t subtype) const;
    bool IsHidden() const { return host_->OwnProfile().hidden != 0; }
    int32_t PathTo(const ContactRecord& contact) const;

    // The sending side.
    void BroadcastNotify(const PeerNotifyCommand& command);
    void NotifyOne(PeerNotifyCommand& command);
    // Whom a one-recipient notification goes to; nothing when there is nobody to address.
    std::optional<ContactRecord> RecipientOf(const PeerNotifyCommand& command) const;
    // The other party of a request notice, as the service's answer gave it.
    std::optional<ContactRecord> RequestPartyOf(const PeerNotifyCommand& command) const;
    // The route through the relay that the contact-request notices take on the public path.
    void AddAllowRoute(const ContactRecord& contact);
    void SendNotifyTo(const ContactRecord& contact, int32_t path, const std::string& body,
                      bool track);
    // The NotifyHF that goes before a sign-in when the NAT types need it.
    void SendHfFollowUp(const ContactRecord& contact, int32_t path);
    void PunchFromSipPort(const std::string& ip, int32_t port);

    // The notifications contacts send; from is the request's From user.
    void OnNotifySignIn(const PeerElement& element, const std::string& from);
    void OnNotifyChangePresence(const PeerElement& element, const std::string& from);
    void OnNotifyUpdateProfile(const PeerElement& element, const std::string& from);
    void OnNotifyMWI(const PeerElement& element, const std::string& from);
    void OnNotifyPC(const PeerElement& element, const std::string& from);
    void OnNotifyDeleteContact(const PeerElement& element, const std::string& from);
    void OnNotifyHF(const PeerElement& element, const std::string& from);
    // The contact requests as the service tells of them (peer_contact_requests.cpp).
    void OnNotifyAddContact(const PeerElement& element, const std::string& from);
    void OnNotifyCancelPending(const PeerElement& element, const std::string& from);
    void OnNotifyRequestAnswer(const PeerElement& element, const std::string& from);
    // An acceptance from the accepting user's program: a hint until the service shows the link.
    void OnPeerAcceptance(const PeerElement& element, const IncomingNotifyCommand& command);
    // The hint for a contact the service has just shown: the request it answered is dropped and,
    // when its seal holds under the contact's pair key, its NAT help used.
    void ConfirmAcceptance(const AcceptanceHint& hint);
    // Whether the acceptance's seal held when it came, or holds under the pair key of the contact
    // the service has shown.
    bool SealHeld(const AcceptanceHint& hint, const ContactRecord& contact) const;
    // The punch towards the contact's own public address and the port route an acceptance asks.
    void UseAcceptanceHelp(const ContactRecord& contact, const std::string& ip, int32_t port,
                           int32_t announced_port);
    void PostPresenceEvent(const std::string& cid, const std::string& gid, int32_t presence,
                           uint8_t blocked);
    // True when the contact of the From user (any case) sent from its own address.
    bool SentByContactAt(const std::string& from, const PeerSource& source) const;
    // A contact's sign-in from an address the book does not hold for it: kept, and the contact's
    // addresses asked of the service (once a while per contact, however often it comes).
    void AwaitServiceOnSignIn(const PeerElement& element, const std::string& from,
                              const PeerSource& source);
    void DropFrom(const PeerSource& source);

    // A sign-in waiting for the service's word on where its contact is.
    struct PendingSignIn {
        PeerElement element;
        std::string from;
        PeerSource source;
        std::chrono::steady_clock::time_point asked;
    };

    std::unique_ptr<Host> host_;
    ContactBook& contacts_;
    std::mutex sign_ins_lock_;
    std::map<std::string, PendingSignIn> pending_sign_ins_;  // upper-case login -> sign-in
    AcceptanceHints acceptances_;
    // Worker thread.
    DroppedSources dropped_;
};

}  // namespace torvex
