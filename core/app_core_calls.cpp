// What the call table and the voice-mail box ask of the core.

#include "calls/call_log_commands.h"
#include "core/app_core.h"
#include "core/foundation/text_helpers.h"
#include "net/port_table.h"
#include "net/stun_nat_detection.h"
#include "services/audio_player.h"

namespace torvex {

MediaManager* AppCore::Media() const {
    return media_manager_.get();
}

PortTable* AppCore::Ports() {
    return port_table_.get();
}

std::optional<PublicMapping> AppCore::MapPublicPort(const std::string& local_ip,
                                                    int32_t local_port) {
    PublicMapping mapping;
    if (!StunGetMappedAddress(configuration_.Key(), configuration_.Enciphered(kConfigStunServer),
                              local_ip, local_port, mapping.port, mapping.address)) {
        return std::nullopt;
    }
    return mapping;
}

std::unique_ptr<MediaRelayEndpoint> AppCore::MakeMediaRelay(uint8_t mode) {
    return std::make_unique<MediaRelayEndpoint>(StunHost(), mode, RelayKey());
}

std::string AppCore::MediaRelayHost() const {
    return relay_server_.substr(0, relay_server_.find(':'));
}

bool AppCore::QueueCallMessage(const std::string& cid, std::string body) {
    if (Worker() == nullptr) {
        return false;
    }
    QueuePeerMessage(cid, std::move(body));
    return true;
}

bool AppCore::StartCallLogRequest(WebRequestType type, std::string body) {
    return StartServiceOperation(type, std::move(body));
}

void AppCore::StopCallAlerts() {
    if (AudioPlayer* player = sounds_.Player()) {
        player->StopAlerts();
    }
}

bool AppCore::IsRecordingVoicemail() {
    return voicemails_.IsRecording();
}

bool AppCore::ResolveCallLogParty(const std::string& party, std::string& target) {
    if (own_profile_.hidden != 0) {
        return false;
    }
    const ContactBook::Reader contacts = ReadContacts();
    if (const ContactRecord* contact = contacts.FindContactByLogin(party)) {
        if (contact->blocked != 0 || contact->presence == 0 || contact->reachability == 1) {
            return false;
        }
        target = contact->cid;
        return true;
    }
    // A party at a provider: the SIP contact whose address at the provider's domain it is,
    // callable while its account is registered.
    const std::string wanted = ToUpper(party);
    for (const auto& sip : contacts.Store().provider_contacts) {
        const ProviderAccount* account = contacts.FindProviderByText(sip->pid);
        const ProviderEntry* entry = contacts.FindProviderEntryFor(sip->pid);
        if (entry != nullptr && ToUpper(sip->address + "@" + entry->domain) == wanted) {
            if (account == nullptr || account->state != 2) {
                return false;
            }
            target = sip->cid;
            return true;
        }
    }
    return false;
}

void AppCore::AnnounceVoicemail(const std::string& aid, const std::string& id,
                                const std::string& time, const std::string& subject) {
    if (own_profile_.hidden == 0) {
        NotifyPeerVoicemail(aid, id, time, subject);
    }
}

}  // namespace torvex
