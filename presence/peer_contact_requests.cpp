// Contact requests between users: the requester's program announces a request, the other side
// files it, and the answer or the withdrawal comes back the same way.

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/foundation/text_helpers.h"
#include "net/peer_user_agent.h"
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
    request->ip = element.Field("IP");
    request->port = element.Number("Port", 0);
    request->time_zone = element.Field("TimeZone");
    request->dns = element.Field("DNS");
    request->gateway = element.Field("Gateway");
    request->domain_name = element.Field("DomainName");
    request->nat_ip = element.Field("NatIP");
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
        PeerUserAgent* agent = host_.PeerAgent();
        if (agent && request->aid.size() >= kShortestKeyedAid) {
            agent->SetPeerKey(request->login_id, request->aid);
        }
        contacts.Store().received_requests.push_back(std::move(request));
    }
    host_.Deliver(std::make_unique<RequestReceivedEvent>(rid));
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
        host_.Deliver(std::make_unique<RequestCancelledEvent>());
    }
}

void PeerNotifier::OnNotifyRequestAnswer(const PeerElement& element, const std::string& from) {
    const std::string& rid = element.Field("RID");
    const std::string& accepted_by = element.Field("Contact");
    if (rid.empty() || (!accepted_by.empty() && !ClaimsSender(accepted_by, from))) {
        return;
    }
    std::string nat_ip;
    int32_t nat_port = 0;
    {
        ContactBook::Writer contacts = contacts_.Write();
        const ContactRequest* found = contacts.FindSentRequest(rid);
        // Only the user the request went to may answer it.
        if (found == nullptr || !ClaimsSender(found->login_id, from)) {
            return;
        }
        nat_ip = found->nat_ip;
        nat_port = found->nat_port;
        RemoveRecord(contacts.Store().sent_requests, &ContactRequest::rid, rid, KeyCase::kExact);
    }
    host_.Deliver(std::make_unique<RequestAnsweredEvent>(rid));
    if (accepted_by.empty()) {
        return;
    }
    // The punch opens our NAT towards the public address the service gave for that user, and
    // only when the acceptance names the same one.
    const std::string& ip = element.Field("IP");
    if (!ip.empty() && ip == nat_ip && element.Number("Port", -1) > 0) {
        PunchFromSipPort(nat_ip, nat_port);
    }
    host_.RequestContactDetails(accepted_by);
    std::lock_guard lock(ports_lock_);
    announced_ports_.emplace(ToUpper(accepted_by), element.Number("YPort", 0));
}

}  // namespace torvex
