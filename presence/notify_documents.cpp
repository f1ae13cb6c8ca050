/*
 * Builds notification bodies by chaining calls on a PeerDocumentWriter, so the order of the calls
 * is the order of the children in the document; NotifySilent alone is a fixed literal. The writers
 * keep no state between calls and return the finished text by value. Sign-in and contact request
 * share one helper for the address block, so both carry the same fields. ClaimsSender serves the
 * receiving side, where PeerNotifier compares the login inside a document with the user it came
 * from before acting on it.
 */
#include "presence/notify_documents.h"

#include "foundation/record_list.h"
#include "presence/peer_document.h"

namespace torvex {
namespace {

// The address facts in the order the sign-in and the request carry them, from IP to
// PreservePort.
void AddressFacts(PeerDocumentWriter& writer, const AddressProfile& own) {
    // The two flags are reduced to 0 or 1 because OnNotifyAddContact accepts only 1 as set: a
    // stored 2 sent as it is would be read back as 0.
    writer.Text("IP", own.local_ip)
        .Number("Port", static_cast<int32_t>(own.local_port))
        .Text("TimeZone", own.time_zone)
        .Text("DNS", own.dns)
        .Text("Gateway", own.gateway)
        .Text("DomainName", own.domain)
        .Text("NatIP", own.nat_ip)
        .Number("NATType", own.nat_type)
        .Number("NATPort", own.nat_port)
        .Number("MachineType", 0)
        .Number("Hairpin", own.hairpin != 0 ? 1 : 0)
        .Number("PreservePort", own.preserve_port != 0 ? 1 : 0);
}

}  // namespace

std::string WriteNotifySignIn(std::string_view login, int32_t presence, const AddressProfile& own,
                              bool placeholder) {
    PeerDocumentWriter writer("NotifySignIn");
    writer.Text("LoginID", login).Number("Presence", presence);
    AddressFacts(writer, own);
    // The placeholder holds no character that XmlEscape changes, so its five characters reach the
    // datagram as they are, wide enough for the largest port, 65535.
    if (placeholder) {
        writer.Text("XPort", kPortPlaceholder);
    }
    return writer.Finish();
}

std::string WriteNotifyChangePresence(std::string_view login, int32_t presence,
                                      std::string_view who) {
    // The chain runs on a temporary writer, which lives until the end of the full expression;
    // Finish hands back a string of its own, so nothing refers to the writer afterwards.
    return PeerDocumentWriter("NotifyChangePresence")
        .Text("Id", login)
        .Number("P", presence)
        .Text("Who", who)
        .Finish();
}

std::string WriteNotifyAddContact(std::string_view rid, std::string_view login,
                                  const OwnNames& names, const AddressProfile& own,
                                  std::string_view aid) {
    PeerDocumentWriter writer("NotifyAddContact");
    writer.Text("RID", rid)
        .Text("LoginID", login)
        .Text("FirstName", names.first_name)
        .Text("LastName", names.last_name)
        .Text("DisplayName", names.display_name);
    AddressFacts(writer, own);
    writer.Text("AID", aid);
    return writer.Finish();
}

std::string WriteNotifyAllow(std::string_view rid, std::string_view login,
                             const std::optional<AcceptanceHelp>& help) {
    PeerDocumentWriter writer("NotifyAllow");
    writer.Text("RID", rid).Text("Contact", login);
    // Without help the document holds just RID and Contact. OnPeerAcceptance reads a missing Port
    // or YPort as -1, while a YPort still holding the placeholder has no digits and reads as 0,
    // which AcceptedFromPort then puts to IsPortNumber.
    if (help) {
        if (!help->cid.empty()) {
            writer.Text("CID", help->cid);
        }
        writer.Text("IP", help->ip).Number("Port", help->port);
        if (help->placeholder) {
            writer.Text("YPort", kPortPlaceholder);
        }
    }
    return writer.Finish();
}

// Carries no Contact child: OnNotifyRequestAnswer takes an empty Contact as a refusal, so it drops
// the sent request without asking for contact details.
std::string WriteNotifyDeny(std::string_view rid) {
    return PeerDocumentWriter("NotifyDeny").Text("RID", rid).Finish();
}

std::string WriteNotifyDeleteContact(std::string_view login, std::string_view aid) {
    return PeerDocumentWriter("NotifyDeleteContact").Text("ID", login).Text("AID", aid).Finish();
}

std::string WriteNotifyUpdateProfile(std::string_view login, const OwnNames& names,
                                     int32_t picture_id) {
    return PeerDocumentWriter("NotifyUpdateProfile")
        .Text("LoginID", login)
        .Text("FirstName", names.first_name)
        .Text("LastName", names.last_name)
        .Text("DisplayName", names.display_name)
        .Number("PicId", picture_id)
        .Finish();
}

std::string WriteNotifyMWI(std::string_view login, std::string_view vmid, std::string_view time,
                           std::string_view subject) {
    return PeerDocumentWriter("NotifyMWI")
        .Text("LoginID", login)
        .Text("VMID", vmid)
        .Text("TIME", time)
        .Text("SUBJECT", subject)
        .Finish();
}

std::string WriteNotifyPC(std::string_view login) {
    return PeerDocumentWriter("NotifyPC")
        .Text("LoginID", login)
        .Text("YPort", kPortPlaceholder)
        .Finish();
}

std::string WriteNotifySilent() {
    return "<torvex><NotifySilent /></torvex>";
}

std::string WriteNotifyHF(std::string_view nat_ip, int32_t nat_port) {
    return PeerDocumentWriter("NotifyHF")
        .Text("IP", nat_ip)
        .Number("Port", nat_port)
        .Number("Spread", 1)
        .Finish();
}

std::string WriteNotifyCancelPendingContact(std::string_view rid) {
    return PeerDocumentWriter("NotifyCancelPendingContact").Text("RID", rid).Finish();
}

// An absent field reads as an empty string, so the empty check keeps a document without a login
// from matching an empty sender.
bool ClaimsSender(std::string_view claimed, std::string_view from) {
    return !claimed.empty() && KeysMatch(claimed, from, KeyCase::kAny);
}

}  // namespace torvex
