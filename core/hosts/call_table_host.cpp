/*
 * Answers the call table's requests by passing them to the hub, the service client, the sound bank
 * or the provider agent. The agent is looked up anew in each provider call, since it is null while
 * no session runs: placing a call then gives false, and answering, declining or ending one does
 * nothing. The relay server's text belongs to the hub and is read through a reference, so a value
 * set at a later sign-in is seen here without a copy to refresh.
 */
#include "core/hosts/call_table_host.h"

#include "core/app_core.h"
#include "core/hosts/public_port.h"
#include "net/media_relay_endpoint.h"
#include "net/proxy_user_agent.h"
#include "service/service_client.h"
#include "services/audio_player.h"
#include "services/sound_bank.h"

namespace torvex {

std::string CallTableHost::Setting(SettingSlot slot) const {
    return hub_.GetSettings().Slot(slot);
}

std::unique_ptr<ContactRecord> CallTableHost::CopyContactByCid(std::string_view cid, bool lock) {
    return hub_.CopyContactByCid(cid, lock);
}

std::unique_ptr<ContactRecord> CallTableHost::CopyContactByLogin(std::string_view login) {
    return hub_.CopyContactByLogin(login);
}

int32_t CallTableHost::ChoosePeerPath(const ContactRecord& contact) const {
    return hub_.ChoosePeerPath(contact);
}

std::optional<PublicMapping> CallTableHost::MapPublicPort(const std::string& local_ip,
                                                          int32_t local_port) {
    // File transfers map their ports with the same helper, so a change to it reaches both.
    return MapPublicPortByStun(hub_.Configuration(), local_ip, local_port);
}

// The endpoint talks to the STUN server's host with the relay key of the user's settings.
std::unique_ptr<MediaRelayEndpoint> CallTableHost::MakeMediaRelay(uint8_t mode) {
    return std::make_unique<MediaRelayEndpoint>(hub_.StunHost(), mode, hub_.RelayKey());
}

std::string CallTableHost::MediaRelayHost() const {
    // Cuts the port off: "host:80" gives "host". Without a colon, find gives npos and substr
    // returns the whole text.
    return relay_server_.substr(0, relay_server_.find(':'));
}

bool CallTableHost::QueueCallMessage(const std::string& cid, std::string body) {
    // Without a worker the body is dropped and the caller learns of it by false; true says that
    // the hub was handed the message.
    if (hub_.Worker() == nullptr) {
        return false;
    }
    hub_.QueuePeerMessage(cid, std::move(body));
    return true;
}

bool CallTableHost::StartCallLogRequest(WebRequestType type, std::string body) {
    return service_.StartOperation(type, std::move(body));
}

void CallTableHost::ReportUsageMinutes(int32_t minutes) {
    hub_.ReportUsageMinutes(minutes);
}

void CallTableHost::PlayRingBack() {
    hub_.PlayRingBack();
}

void CallTableHost::PlayContactRingTone(const std::string& login) {
    hub_.PlayContactRingTone(login);
}

void CallTableHost::StopCallAlerts() {
    // The sound bank may have no player, and the request is then ignored.
    if (AudioPlayer* player = sounds_.Player()) {
        player->StopAlerts();
    }
}

AudioPlayer* CallTableHost::Player() {
    return sounds_.Player();
}

bool CallTableHost::IsRecordingVoicemail() {
    return hub_.IsRecordingVoicemail();
}

void CallTableHost::ResumeVoiceCommands() {
    hub_.ResumeVoiceCommands();
}

AddressProfile CallTableHost::ProviderAddress() const {
    return hub_.ProviderAddress();
}

bool CallTableHost::PlaceProviderCall(const std::string& account, int32_t media_port,
                                      const std::string& dial, std::string& call_id) {
    // Without an agent, && keeps PlaceCall from running, and call_id stays as the caller set it.
    ProxyUserAgent* agent = engines_.provider_agent.get();
    return agent != nullptr && agent->PlaceCall(account, media_port, dial, call_id);
}

void CallTableHost::AnswerProviderCall(const std::string& call_id, int32_t media_port) {
    // The pointer is borrowed for this call alone; the session's unique_ptr keeps the ownership,
    // so it must not be stored.
    if (ProxyUserAgent* agent = engines_.provider_agent.get()) {
        agent->AnswerCall(call_id, media_port);
    }
}

void CallTableHost::DeclineProviderCall(const std::string& call_id) {
    if (ProxyUserAgent* agent = engines_.provider_agent.get()) {
        agent->DeclineCall(call_id);
    }
}

void CallTableHost::EndProviderCall(const std::string& account, const std::string& call_id) {
    if (ProxyUserAgent* agent = engines_.provider_agent.get()) {
        agent->HangUp(account, call_id);
    }
}

void CallTableHost::PlayRing() {
    hub_.PlayRing();
}

}  // namespace torvex
