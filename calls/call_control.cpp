// Placing a call to a contact, the invitations of peers, answering, and the peer's answer.

#include <algorithm>
#include <mutex>

#include "calls/call_documents.h"
#include "calls/call_events.h"
#include "calls/call_table.h"
#include "calls/media_manager.h"
#include "foundation/make_uuid.h"
#include "foundation/text_helpers.h"
#include "net/peer_uat.h"
#include "net/port_table.h"
#include "net/stun_client.h"
#include "platform/log.h"

namespace torvex {
namespace {

bool AnyInState(const std::map<std::string, std::unique_ptr<CallRecord>>& calls, CallState state) {
    return std::any_of(calls.begin(), calls.end(),
                       [state](const auto& call) { return call.second->state == state; });
}

}  // namespace

std::unique_ptr<CallRecord> CallTable::NewCall(std::unique_ptr<ContactRecord> contact) {
    const AddressProfile& own = host_->OwnAddress();
    const AccountProfile& profile = host_->OwnProfile();
    auto call = std::make_unique<CallRecord>();
    call->peer_path = host_->ChoosePeerPath(*contact);
    call->peer_id = contact->cid;
    call->own_local_ip = own.local_ip;
    call->own_sip_port = own.local_port;
    call->own_nat_ip = own.nat_ip;
    call->own_nat_port = static_cast<uint32_t>(own.nat_port);
    call->own_login = profile.login_id;
    call->media.local.address = own.local_ip;
    call->media.local.key_text = AccountKeyText(profile.aid);
    call->media.remote.key_text = AccountKeyText(contact->aid);
    call->media.local.codec = CodecForSpeed(host_->Setting(SettingSlot::kConnectionSpeed));
    call->start_seconds = NowSeconds();
    call->call_time = NowUtc();
    call->peer = std::move(contact);
    return call;
}

bool CallTable::SetUpLocalAddress(CallRecord& call) {
    PortTable* ports = host_->Ports();
    const int port = ports ? ports->OpenRtpPortPair() : PortTable::kNoSocket;
    if (port <= 0) {
        LogLine("call: no RTP port pair is free");
        return false;
    }
    MediaEndpoint& local = call.media.local;
    local.rtp_port = static_cast<uint16_t>(port);
    if (call.peer_path == PEER_PATH_PRIVATE) {
        local.public_address = call.own_local_ip;
        local.public_port = local.rtp_port;
        return true;
    }
    local.public_address = call.own_nat_ip;
    if (FactsFor(call).preserve_port != 0) {
        local.public_port = local.rtp_port;
        return true;
    }
    // STUN binds the port itself.
    ports->ClosePortPair(port);
    const std::optional<PublicMapping> mapped = host_->MapPublicPort(call.own_local_ip, port);
    if (!mapped || !mapped->IsUsable()) {
        LogLine("call: the STUN server gave no public mapping of the media port");
        return false;
    }
    local.public_port = static_cast<uint16_t>(mapped->port);
    call.mapped = 1;
    return true;
}

bool CallTable::SetUpRelay(CallRecord& call) {
    const bool relay_mode = host_->OwnAddress().nat_type == NAT_SYMMETRIC;
    std::unique_ptr<MediaRelayEndpoint> relay = host_->MakeMediaRelay(
        relay_mode ? MediaRelayEndpoint::kRelayMode : MediaRelayEndpoint::kDirectMode);
    const uint16_t announced = call.media.local.rtp_port;
    const bool started = relay_mode ? relay->Start(call.own_local_ip, announced,
                                                   host_->MediaRelayHost(), kRelayMediaPort)
                                    : relay->Start(call.own_local_ip, announced, "", -1);
    PortTable* ports = host_->Ports();
    const int engine_port = started ? ports->OpenRtpPortPair() : PortTable::kNoSocket;
    if (engine_port <= 0) {
        LogLine(started ? "call: no RTP port pair is free for the engine behind the media relay"
                        : "call: the media-relay endpoint did not start");
        return false;
    }
    ports->ClosePortPair(engine_port);
    if (relay_mode) {
        AddMediaRelayPort(call.own_local_ip, announced);
    }
    relay->SetEnginePort(engine_port);
    if (call.incoming != 0) {
        relay->BindRelay(call.media.remote.address, call.media.remote.rtp_port);
    }
    call.media.local.rtp_port = static_cast<uint16_t>(engine_port);
    call.media.remote.address = call.own_local_ip;
    call.media.remote.rtp_port = announced;
    call.relayed = 1;
    call.relay = std::move(relay);
    return true;
}

bool CallTable::SetUpMedia(CallRecord& call) {
    host_->Ports()->ClosePortPair(call.media.local.rtp_port);
    if (NeedsRelay(call) && !SetUpRelay(call)) {
        return false;
    }
    MediaManager* media = host_->Media();
    if (media == nullptr || !media->OpenChannel(call.media, true)) {
        LogLine("call: the voice engine did not open a channel");
        return false;
    }
    return true;
}

bool CallTable::Connect(CallRecord& call) {
    MediaManager* media = host_->Media();
    if (media == nullptr || !media->StartCall(call.media)) {
        LogLine("call: the voice engine did not start the call's media");
        return false;
    }
    call.state = CALL_STATE_CONNECTED;
    call.call_waiting = 0;
    call.call_time = NowUtc();
    // Durations and usage count from here.
    call.start_seconds = NowSeconds();
    return true;
}

bool CallTable::NeedsRelay(const CallRecord& call) const {
    const int32_t own_nat = host_->OwnAddress().nat_type;
    return call.peer && call.peer_path == PEER_PATH_PUBLIC &&
           call.peer->nat_type == NAT_SYMMETRIC && own_nat >= NAT_OPEN && own_nat <= NAT_SYMMETRIC;
}

std::optional<PeerMedia> CallTable::ReadContactMedia(const CallRecord& call,
                                                     const std::string& text) const {
    std::optional<PeerMedia> media = ReadPeerMedia(text);
    if (!media || !call.peer) {
        return std::nullopt;
    }
    // Our audio goes only to the contact's own computer, or to the relay that carries a
    // relayed call.
    const ContactRecord& contact = *call.peer;
    if (media->address != contact.ip && media->address != contact.nat_ip &&
        (!NeedsRelay(call) || media->address != host_->MediaRelayHost())) {
        LogLine("call: the contact named media at an address not its own");
        return std::nullopt;
    }
    return media;
}

bool CallTable::SendCallMessage(const CallRecord& call, std::string body) {
    return call.peer && host_->QueueCallMessage(call.peer->cid, std::move(body));
}

bool CallTable::CallContact(std::string& key, const std::string& cid) {
    std::unique_ptr<ContactRecord> contact = host_->CopyContactByCid(cid, true);
    if (!contact || contact->presence == 0 || contact->blocked != 0) {
        return false;
    }
    key = NewUuidString();
    {
        std::lock_guard lock(lock_);
        if (calls_.size() >= kCallLimit) {
            return false;
        }
        std::unique_ptr<CallRecord> call = NewCall(std::move(contact));
        call->key = key;
        call->incoming = 0;
        // The media are set up before the invitation goes, so that no peer rings for a call
        // that cannot carry sound.
        if (!SetUpLocalAddress(*call) || !SetUpMedia(*call)) {
            Discard(*call);
            return false;
        }
        if (!SendCallMessage(*call, WriteInviteCall(*call, call->own_login, {}))) {
            Discard(*call);
            return false;
        }
        call->message_key = key;
        ReportCallBegin(*call, 1);
        calls_.emplace(key, std::move(call));
    }
    host_->PlayRingBack();
    return true;
}

void CallTable::Refuse(const std::string& who, const std::string& key, const ContactRecord* caller,
                       bool log) {
    if (log) {
        LogRefusedCall(who, caller);
    }
    if (caller != nullptr) {
        host_->QueueCallMessage(caller->cid, WriteRejectCall(key));
    }
}

void CallTable::OnInvite(const std::string& sender_cid, const std::string& who,
                         const std::string& key, const std::string& media,
                         const std::string& payload) {
    // Copied before the calls lock, which is never held around the contact lock.
    std::unique_ptr<ContactRecord> caller = host_->CopyContactByLogin(who);
    if (caller && caller->cid != sender_cid) {
        return;
    }
    const bool recording_voicemail = host_->IsRecordingVoicemail();
    std::string login;
    {
        std::lock_guard lock(lock_);
        if (calls_.count(key) != 0) {
            return;
        }
        if (recording_ != 0 || recording_voicemail || conference_ || busy_ != 0 ||
            calls_.size() >= kCallLimit ||
            (calls_.size() > 1 && AnyInState(calls_, CALL_STATE_PENDING))) {
            Refuse(who, key, caller.get(), true);
            return;
        }
        if (!caller || caller->blocked != 0 || caller->presence == 0 || caller->reachability == 1) {
            Refuse(who, key, caller.get(), true);
            return;
        }
        // A conference invitation names the conference's key and its other parties.
        std::string audio_key;
        std::vector<std::string> participants;
        if (!payload.empty() && !ParseConferenceCall(payload, audio_key, participants)) {
            LogLine("call: a conference invitation could not be read; refused");
            Refuse(who, key, caller.get(), true);
            return;
        }
        const std::string name = caller->first_name + " " + caller->last_name;
        login = ToUpper(caller->login_id);
        std::unique_ptr<CallRecord> call = NewCall(std::move(caller));
        const std::optional<PeerMedia> peer_media = ReadContactMedia(*call, media);
        if (!peer_media) {
            LogLine("call: an invitation named no usable media; refused");
            Refuse(who, key, call->peer.get(), true);
            return;
        }
        call->key = key;
        call->message_key = key;
        call->media.remote.address = peer_media->address;
        call->media.remote.rtp_port = peer_media->port;
        if (peer_media->codec) {
            call->media.remote.codec = *peer_media->codec;
        }
        if (!audio_key.empty()) {
            // A leg of someone's conference: held in silence, since its host mixes what it hears
            // to every other party.
            call->conference_leg = 1;
            call->media.local.codec = "iLBC";
            call->media.remote.codec = "iLBC";
            call->media.local.key_text = audio_key;
            call->media.remote.key_text = audio_key;
        }
        ReportCallBegin(*call, 0);
        const CallRecord& ringing = *calls_.emplace(key, std::move(call)).first->second;
        host_->Deliver(std::make_unique<NewCallEvent>(key, who, name, ringing.peer_id,
                                                      std::move(participants)));
    }
    host_->PlayContactRingTone(login);
}

void CallTable::AnswerCall(const std::string& key, bool conference) {
    {
        std::lock_guard lock(lock_);
        const auto found = calls_.find(key);
        if (found == calls_.end() || found->second->state != CALL_STATE_PENDING ||
            found->second->incoming == 0) {
            return;
        }
        for (auto& [other_key, other] : calls_) {
            if (other_key != key && other->state == CALL_STATE_CONNECTED) {
                HoldRecord(*other);
                Tell(CEV_CALLONHOLD, other_key);
                break;
            }
        }
        CallRecord& call = *found->second;
        if (conference) {
            call.media.local.codec = "iLBC";
            call.media.remote.codec = "iLBC";
        }
        // The answer goes only once the media run, so that the caller never talks into a call
        // that has no sound here.
        if (SetUpLocalAddress(call) && SetUpMedia(call) && Connect(call)) {
            if (call.peer) {
                SendCallMessage(call, WriteAnswerCall(call));
            } else {
                host_->Media()->SetDtmfPayloadType(call.media.channel);
                host_->AnswerProviderCall(call.message_key, call.media.local.public_port);
            }
            if (!conference) {
                Tell(CEV_CALLCONNECTED, key);
            }
            return;
        }
        SendRefusal(call);
        StopMedia(call);
        Release(found);
        Tell(CEV_CALLENDED, key);
    }
    host_->ResumeVoiceCommands();
}

void CallTable::OnAnswered(const std::string& sender_cid, const std::string& key,
                           const std::string& media) {
    {
        std::lock_guard lock(lock_);
        const auto found = FindFromPeer(sender_cid, key);
        if (found == calls_.end() || found->second->state != CALL_STATE_PENDING ||
            found->second->incoming != 0) {
            return;
        }
        CallRecord& call = *found->second;
        const std::optional<PeerMedia> peer_media = ReadContactMedia(call, media);
        if (peer_media) {
            if (call.relay) {
                call.relay->BindRelay(peer_media->address, peer_media->port);
            } else {
                call.media.remote.address = peer_media->address;
                call.media.remote.rtp_port = peer_media->port;
            }
            if (peer_media->codec) {
                call.media.remote.codec = *peer_media->codec;
            }
            if (Connect(call)) {
                Tell(CEV_CALLCONNECTED, call.key);
                return;
            }
        } else {
            LogLine("call: an answer named no usable media; the call ends");
        }
        LogCall(call);
        StopMedia(call);
        SendCallMessage(call, WriteEndCall(call.key));
        ReportCallEnd(call);
        const std::string ended = call.key;
        Release(found);
        Tell(CEV_CALLENDED, ended);
        EndConferenceIfEmpty();
    }
    host_->ResumeVoiceCommands();
}

}  // namespace torvex
