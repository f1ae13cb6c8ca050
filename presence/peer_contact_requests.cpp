// Contact requests between users, as the service tells of them: a request the user received, its
// withdrawal, and the answer to a request the user sent.

#include <memory>
#include <string>
#include <utility>

#include "core/foundation/record_list.h"
#include "net/peer_user_agent.h"
#include "net/socket_address.h"
#include "presence/notify_documents.h"
#include "presence/peer_document.h"
#include "presence/peer_events.h"
#include "presence/peer_notifier.h"

namespace torvex {
namespace {

// The relay key is made of the account id's first and last eight characters.
constexpr std::size_t kShortestKeyedAid = 16;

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
        host_->RequestContactDetails(accepted_by);
    }
}

}  // namespace torvex
