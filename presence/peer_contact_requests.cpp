// Contact requests between users: what the service tells of them (a request the user received,
// its withdrawal, the answer to a request the user sent), and the acceptance that the accepting
// user's program sends, a hint until the service shows the link.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/incoming_notify_command.h"
#include "foundation/record_list.h"
#include "net/peer_seal.h"
#include "net/peer_user_agent.h"
#include "net/socket_address.h"
#include "presence/announced_port.h"
#include "presence/notify_documents.h"
#include "presence/peer_document.h"
#include "presence/peer_events.h"
#include "presence/peer_notifier.h"

namespace torvex {
namespace {

// The relay key is made of the account id's first and last eight characters.
constexpr std::size_t kShortestKeyedAid = 16;

// The port the accepting user's NAT sent the acceptance from, as our relay wrote it in; -1 when
// the acceptance carried none that is a port.
int32_t AcceptedFromPort(const PeerElement& element) {
    const int32_t port = element.Number("YPort", -1);
    return IsPortNumber(port) ? port : -1;
}

}  // namespace

void PeerNotifier::OnNotifyAddContact(const PeerElement& element, const std::string& from) {
    auto request = std::make_unique<ContactRequest>();
    request->rid = element.Field("RID");
    request->login_id = element.Field("LoginID");
    // Anyone may ask, but only for itself.
    if (!ClaimsSender(request->login_id, from)) {
        return;
    }
    request->first_name = element.Field("FirstName");
    request->last_name = element.Field("LastName");
    request->display_name = element.Field("DisplayName");
    request->ip = NumericIpv4OrNone(element.Field("IP"));
    request->port = element.Number("Port", 0);
    request->time_zone = element.Field("TimeZone");
    request->dns = element.Field("DNS");
    request->gateway = element.Field("Gateway");
    request->domain_name = element.Field("DomainName");
    request->nat_ip = NumericIpv4OrNone(element.Field("NatIP"));
    request->nat_type = element.Number("NATType", 0);
    request->nat_port = element.Number("NATPort", 0);
    request->machine_type = element.Number("MachineType", 0);
    request->hairpin = element.Number("Hairpin", 0) == 1 ? 1 : 0;
    request->preserve_port = element.Number("PreservePort", 0) == 1 ? 1 : 0;
    request->aid = element.Field("AID");
    if (contacts_.HasReceivedRequest(request->rid)) {
        return;
    }
    const std::string rid = request->rid;
    {
        ContactBook::Writer contacts = contacts_.Write();
        if (contacts.FindContactByLogin(request->login_id)) {
            return;
        }
        PeerUserAgent* agent = host_->PeerAgent();
        if (agent && request->aid.size() >= kShortestKeyedAid) {
            agent->SetPeerKey(request->login_id, request->aid);
        }
        contacts.Store().received_requests.push_back(std::move(request));
    }
    host_->Deliver(std::make_unique<RequestReceivedEvent>(rid));
}

void PeerNotifier::OnNotifyCancelPending(const PeerElement& element, const std::string& from) {
    const std::string& rid = element.Field("RID");
    {
        const ContactBook::Reader contacts = contacts_.Read();
        // Only the user who sent the request may withdraw it.
        const ContactRequest* request = contacts.FindReceivedRequest(rid);
        if (!request || !ClaimsSender(request->login_id, from)) {
            return;
        }
    }
    if (contacts_.RemoveReceivedRequest(rid)) {
        host_->Deliver(std::make_unique<RequestCancelledEvent>());
    }
}

void PeerNotifier::OnNotifyRequestAnswer(const PeerElement& element, const std::string& from) {
    const std::string& rid = element.Field("RID");
    const std::string& accepted_by = element.Field("Contact");
    if (rid.empty() || (!accepted_by.empty() && !ClaimsSender(accepted_by, from))) {
        return;
    }
    {
        ContactBook::Writer contacts = contacts_.Write();
        const ContactRequest* found = contacts.FindSentRequest(rid);
        // Only the user the request went to may answer it.
        if (found == nullptr || !ClaimsSender(found->login_id, from)) {
            return;
        }
        RemoveRecord(contacts.Store().sent_requests, &ContactRequest::rid, rid, KeyCase::kExact);
    }
    host_->Deliver(std::make_unique<RequestAnsweredEvent>(rid));
    if (!accepted_by.empty()) {
        // The acceptance the accepting user's program sends may come after this.
        acceptances_.Answered(rid, accepted_by);
        host_->RequestContactDetails(accepted_by);
    }
}

void PeerNotifier::OnPeerAcceptance(const PeerElement& element,
                                    const IncomingNotifyCommand& command) {
    const std::string& from = command.GetFromUser();
    const PeerSource& source = command.GetSource();
    AcceptanceHint hint{.rid = element.Field("RID"),
                        .login = element.Field("Contact"),
                        .ip = element.Field("IP"),
                        .port = element.Number("Port", -1),
                        .announced_port = AcceptedFromPort(element),
                        .sealed = source.sealed,
                        .from = from,
                        .call_id = source.call_id,
                        .document = command.GetBody(),
                        .seal = source.unjudged_seal};
    if (hint.rid.empty() || !ClaimsSender(hint.login, from)) {
        return;
    }
    std::optional<ContactRecord> linked;
    bool pending = false;
    {
        const ContactBook::Reader contacts = contacts_.Read();
        const ContactRequest* sent = contacts.FindSentRequest(hint.rid);
        pending = sent != nullptr && ClaimsSender(sent->login_id, hint.login);
        // Only an answer to a request of the user's own to that user.
        if (!pending && !acceptances_.WasAnswered(hint.rid, hint.login)) {
            return;
        }
        if (const ContactRecord* contact = contacts.FindContactByLogin(hint.login)) {
            linked = *contact;
        }
    }
    if (linked) {
        // The service showed the link before this was read, and gave the key for its seal (which
        // the agent may have taken apart before the key came).
        if (SealHeld(hint, *linked)) {
            UseAcceptanceHelp(*linked, hint.ip, hint.port, hint.announced_port);
        }
        return;
    }
    // The first acceptance kept for a user stays; the service is asked once whether it holds.
    if (acceptances_.Keep(std::move(hint)) && pending) {
        host_->RequestContactDetails(element.Field("Contact"));
    }
}

void PeerNotifier::ConfirmAcceptance(const AcceptanceHint& hint) {
    ContactRecord contact;
    bool answered = false;
    {
        ContactBook::Writer contacts = contacts_.Write();
        const ContactRecord* linked = contacts.FindContactByLogin(hint.login);
        if (linked == nullptr) {
            return;
        }
        contact = *linked;
        const ContactRequest* sent = contacts.FindSentRequest(hint.rid);
        if (sent != nullptr && ClaimsSender(sent->login_id, hint.login)) {
            answered = RemoveRecord(contacts.Store().sent_requests, &ContactRequest::rid, hint.rid,
                                    KeyCase::kExact);
        }
    }
    if (answered) {
        host_->Deliver(std::make_unique<RequestAnsweredEvent>(hint.rid));
    }
    if (SealHeld(hint, contact)) {
        UseAcceptanceHelp(contact, hint.ip, hint.port, hint.announced_port);
    }
}

bool PeerNotifier::SealHeld(const AcceptanceHint& hint, const ContactRecord& contact) const {
    if (hint.sealed) {
        return true;
    }
    const std::optional<PairKey> key = ReadPairKey(contact.pair_key);
    return key && !hint.seal.empty() &&
           SealMatches(hint.seal, hint.document,
                       {"NOTIFY", hint.from, host_->OwnProfile().login_id, hint.call_id}, *key);
}

void PeerNotifier::UseAcceptanceHelp(const ContactRecord& contact, const std::string& ip,
                                     int32_t port, int32_t announced_port) {
    // Punched only towards the contact's own public address, as the service gives it.
    if (!ip.empty() && ip == contact.nat_ip && IsPortNumber(port)) {
        PunchFromSipPort(ip, port);
    }
    if (announced_port != -1) {
        host_->AddRelayRoutes(contact, announced_port);
    }
}

}  // namespace torvex
