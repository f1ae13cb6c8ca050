// The presence notifications that contacts send: who signed in, changed presence or profile,
// deleted the user, left a voice mail, and the NAT help that comes with a sign-in.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "core/commands/incoming_notify_command.h"
#include "core/foundation/service_time.h"
#include "core/foundation/text_helpers.h"
#include "net/peer_user_agent.h"
#include "presence/notify_documents.h"
#include "presence/peer_document.h"
#include "presence/peer_events.h"
#include "service/contact_events.h"

namespace torvex {
namespace {

bool Flag(const PeerElement& element, std::string_view name) {
    return element.Number(name, 0) == 1;
}

}  // namespace

void AppCore::OnIncomingNotify(IncomingNotifyCommand& command) {
    using Handler = void (AppCore::*)(const PeerElement&, const std::string&);
    struct Family {
        std::string_view name;
        Handler handler;
    };
    static constexpr Family kFamilies[] = {
        {"NotifyDeny", &AppCore::OnNotifyRequestAnswer},
        {"NotifyAllow", &AppCore::OnNotifyRequestAnswer},
        {"NotifyCancelPendingContact", &AppCore::OnNotifyCancelPending},
        {"NotifyAddContact", &AppCore::OnNotifyAddContact},
        {"NotifyUpdateProfile", &AppCore::OnNotifyUpdateProfile},
        {"NotifyMWI", &AppCore::OnNotifyMWI},
        {"NotifySignIn", &AppCore::OnNotifySignIn},
        {"NotifyChangePresence", &AppCore::OnNotifyChangePresence},
        {"NotifyPC", &AppCore::OnNotifyPC},
        {"NotifyDeleteContact", &AppCore::OnNotifyDeleteContact},
        {"NotifyHF", &AppCore::OnNotifyHF},
    };
    std::vector<PeerElement> elements;
    if (!ReadPeerDocument(command.GetBody(), elements)) {
        return;
    }
    for (const PeerElement& element : elements) {
        if (element.name == "err") {
            return;
        }
        for (const Family& family : kFamilies) {
            if (element.name == family.name) {
                (this->*family.handler)(element, command.GetFromUser());
                break;
            }
        }
    }
}

bool AppCore::PostPresenceEvent(const std::string& cid, const std::string& gid, int32_t presence,
                                uint8_t blocked) {
    std::string group_name;
    contacts_.GetGroupNameById(group_name, gid);
    bool delivered = false;
    DeliverEvent([&] {
        delivered = true;
        auto event =
            std::make_unique<PresenceEvent>(cid, gid, group_name, static_cast<uint32_t>(presence));
        event->blocked = blocked;
        return event;
    });
    return delivered;
}

void AppCore::OnNotifySignIn(const PeerElement& element, const std::string& from) {
    ContactRecord notified;
    notified.login_id = element.Field("LoginID");
    if (!ClaimsSender(notified.login_id, from)) {
        return;
    }
    notified.presence = element.Number("Presence", 0);
    notified.ip = element.Field("IP");
    notified.port = element.Number("Port", 0);
    notified.time_zone = element.Field("TimeZone");
    notified.dns = element.Field("DNS");
    notified.gateway = element.Field("Gateway");
    notified.domain_name = element.Field("DomainName");
    notified.nat_ip = element.Field("NatIP");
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
        contacts_.UpdateContactFromNotify(notified, cid, gid);
        ContactRecord* contact = contacts.FindContactByCid(cid);
        if (peer_user_agent_) {
            peer_user_agent_->RemovePendingPeer(cid);
        }
        RemoveRelayRoutes(contact->login_id);
        AddRelayRoutes(*contact, announced_port);
        blocked = contact->blocked;
        spoken = contact->first_name + " " + contact->last_name + "  is Online";
    }
    const bool delivered = PostPresenceEvent(cid, gid, notified.presence, blocked);
    if (delivered && notified.presence == 1 && blocked == 0) {
        const std::string alert = settings_.Slot(SettingSlot::kOnlineAlert);
        if (alert == "0") {
            PlayContactOnlineSound();
        } else if (alert == "1") {
            Speak(spoken);
        }
    }
    NotifyContactOfSelf(cid);
}

void AppCore::OnNotifyChangePresence(const PeerElement& element, const std::string& from) {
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
        contacts_.SetContactPresence(login, presence, cid, gid);
        ContactRecord* contact = contacts.FindContactByCid(cid);
        if (cid.empty() || !contact) {
            return;
        }
        // A notification from the contact shows that it reaches us.
        contact->reachability = 0;
        if (peer_user_agent_) {
            peer_user_agent_->RemovePendingPeer(cid);
        }
        if (presence == 0) {
            EndCallsWithContact(cid);
            CancelFileTransfersWith(contact->aid);
            StopDesktopShareWithPeer(cid);
            RemoveRelayRoutes(contact->login_id);
        }
        blocked = contact->blocked;
    }
    PostPresenceEvent(cid, gid, presence, blocked);
}

void AppCore::OnNotifyUpdateProfile(const PeerElement& element, const std::string& from) {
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
            cid = contact->cid;
            contacts.UpdateContactProfile(login, cid, first_name, last_name,
                                          element.Field("DisplayName"), element.Number("PicId", 0));
            RenameCallParty(first_name + " " + last_name, cid);
        }
    }
    PostEvent<ContactUpdatedEvent>(cid);
}

void AppCore::OnNotifyMWI(const PeerElement& element, const std::string& from) {
    const std::string& login = element.Field("LoginID");
    if (!ClaimsSender(login, from)) {
        return;
    }
    auto entry = std::make_unique<VoicemailEntry>();
    entry->id = element.Field("VMID");
    FormatServiceTime(element.Field("TIME"), entry->time);
    entry->subject = element.Field("SUBJECT");
    {
        ContactBook::Writer contacts = contacts_.Write();
        const ContactRecord* contact = contacts.FindContactByLogin(login);
        if (!contact) {
            return;
        }
        entry->sender = contact->aid;
        voicemails_.Prepend(std::move(entry));
    }
    PostEvent<VoicemailNoticeEvent>(element.Field("VMID"), login);
}

void AppCore::OnNotifyPC(const PeerElement& element, const std::string& from) {
    const std::string& login = element.Field("LoginID");
    if (!ClaimsSender(login, from)) {
        return;
    }
    const ContactBook::Reader contacts = contacts_.Read();
    if (const ContactRecord* contact = contacts.FindContactByLogin(login)) {
        AddRelayRoutes(*contact, element.Number("YPort", -1));
    }
}

void AppCore::OnNotifyDeleteContact(const PeerElement& element, const std::string& from) {
    const std::string& login = element.Field("ID");
    const std::string& aid = element.Field("AID");
    if (!ClaimsSender(login, from)) {
        return;
    }
    std::string cid;
    {
        ContactBook::Writer contacts = contacts_.Write();
        RemoveRelayRoutes(login);
        const ContactRecord* contact = contacts.FindContactByAid(aid);
        // Only the contact itself may take itself off the list.
        if (!contact || contact->aid != aid || !ClaimsSender(contact->login_id, from)) {
            return;
        }
        std::string removed_login;
        contacts.RemoveContactByAid(aid, cid, removed_login);
        if (!cid.empty()) {
            EndCallsWithContact(cid);
            CancelFileTransfersWith(aid);
            StopDesktopShareWithPeer(cid);
        }
    }
    if (!cid.empty()) {
        PostEvent<ContactDeletedEvent>(cid);
    }
}

void AppCore::OnNotifyHF(const PeerElement& element, const std::string& from) {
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
        nat_ip = contact->nat_ip;
        nat_port = contact->nat_port;
    }
    PunchFromSipPort(nat_ip, nat_port);
}

}  // namespace torvex
