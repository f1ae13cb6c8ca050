/*
 * Passes the notifier's requests about contacts on to the hub, and does a little work of its own
 * in three places. Ending a contact's sessions takes three hub calls, the online alert is chosen
 * from a user setting, and a voice-mail notice is built here and given to the voice-mail box.
 */
#include "core/hosts/peer_notifier_host.h"

#include "calls/call_state.h"
#include "calls/voicemail_box.h"
#include "core/app_core.h"

namespace torvex {

uint32_t PeerNotifierHost::OwnPresence() const {
    return hub_.OwnPresence();
}

void PeerNotifierHost::AddRelayRoutes(const ContactRecord& contact, int32_t port) {
    hub_.AddRelayRoutes(contact, port);
}

void PeerNotifierHost::RemoveRelayRoutes(const std::string& login) {
    hub_.RemoveRelayRoutes(login);
}

void PeerNotifierHost::PunchToContact(const ContactRecord& contact) {
    hub_.PunchToContact(contact);
}

void PeerNotifierHost::NotifyContactOfSelf(const std::string& cid) {
    hub_.NotifyContactOfSelf(cid);
}

void PeerNotifierHost::PostSignOutRequest() {
    hub_.PostSignOutRequest();
}

void PeerNotifierHost::RequestContactDetails(const std::string& login) {
    hub_.RequestContactDetails(login);
}

// Calls and desktop shares are looked up by cid but file transfers by aid, so both ids must belong
// to the same contact; a mismatched pair would end sessions of two different contacts.
void PeerNotifierHost::EndPeerSessions(const std::string& cid, const std::string& aid) {
    hub_.EndCallsWithContact(cid);
    hub_.CancelFileTransfersWith(aid);
    hub_.StopDesktopShareWithPeer(cid);
}

void PeerNotifierHost::RenameCallParty(const std::string& name, const std::string& cid) {
    hub_.RenameCallParty(name, cid);
}

void PeerNotifierHost::AlertContactOnline(const std::string& spoken) {
    // Without a user interface nobody is there to be alerted.
    if (!events_.TakesEvents()) {
        return;
    }
    // The setting is compared as text: "0" plays the sound, "1" speaks the given words, and any
    // other value, an empty one included, gives no alert.
    const std::string alert = hub_.GetSettings().Slot(SettingSlot::kOnlineAlert);
    if (alert == "0") {
        hub_.PlayContactOnlineSound();
    } else if (alert == "1") {
        hub_.Speak(spoken);
    }
}

void PeerNotifierHost::AddVoicemailNotice(const std::string& vmid, const std::string& time,
                                          const std::string& subject,
                                          const std::string& sender_aid) {
    auto entry = std::make_unique<VoicemailEntry>();
    entry->id = vmid;
    entry->time = time;
    entry->subject = subject;
    entry->sender = sender_aid;
    // The box takes ownership, so the entry is filled in completely before it is moved.
    voicemails_.Prepend(std::move(entry));
}

}  // namespace torvex
