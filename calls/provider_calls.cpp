// Calls through the provider agent: telephone numbers and SIP contacts placed, calls from the
// provider ringing here, and what the agent reports of them.

#include <algorithm>
#include <mutex>

#include "calls/call_documents.h"
#include "calls/call_events.h"
#include "calls/call_table.h"
#include "calls/media_manager.h"
#include "calls/sdp_media.h"
#include "foundation/make_uuid.h"
#include "net/peer_uat.h"
#include "net/port_table.h"
#include "platform/log.h"

namespace torvex {
namespace {

// Stored as the kind of a dialled telephone call, where a SIP contact's call holds the contact's
// account.
constexpr const char* kTelephoneAccount = "PSTN";
constexpr const char* kLogTimeFormat = "%m/%d/%Y %H:%M:%S";

}  // namespace

// A provider call carries its account in kind, so an empty kind selects the session's own address.
AddressProfile CallTable::FactsFor(const CallRecord& call) const {
    return call.kind.empty() ? host_->OwnAddress() : host_->ProviderAddress();
}

// A peer is told with the table key, the agent with message_key, the id it gave the call. A call
// with neither a peer nor a kind ends without a message.
void CallTable::SendEnd(const CallRecord& call) {
    if (call.peer) {
        SendCallMessage(call, WriteEndCall(call.key));
    } else if (!call.kind.empty()) {
        host_->EndProviderCall(call.kind, call.message_key);
    }
}

// Declining fits just an incoming provider call that is still pending. An outgoing or already
// connected one goes through SendEnd, and a peer gets a reject message instead of an end message.
void CallTable::SendRefusal(const CallRecord& call) {
    if (call.peer) {
        SendCallMessage(call, WriteRejectCall(call.key));
    } else if (!call.kind.empty() && call.incoming != 0 && call.state == CALL_STATE_PENDING) {
        host_->DeclineProviderCall(call.message_key);
    } else {
        SendEnd(call);
    }
}

// Builds a record that is not yet in the table. Its key is a fresh local UUID; the agent's id goes
// into message_key later, when the agent has placed the call or reported it. The start time set
// here is provisional, as MarkConnected sets it again.
std::unique_ptr<CallRecord> CallTable::NewProviderCall(const std::string& account) {
    const AddressProfile facts = host_->ProviderAddress();
    auto call = std::make_unique<CallRecord>();
    call->key = NewUuidString();
    call->kind = account;
    call->peer_path = PEER_PATH_PUBLIC;
    call->own_local_ip = facts.local_ip;
    call->own_sip_port = facts.local_port;
    call->own_nat_ip = facts.nat_ip;
    call->own_nat_port = static_cast<uint32_t>(facts.nat_port);
    call->own_login = host_->OwnProfile().login_id;
    call->media.local.address = facts.local_ip;
    call->start_seconds = NowSeconds();
    call->call_time = NowUtc();
    return call;
}

// Searches one by one because the table is keyed by our own UUID and not by the agent's id. Peer
// calls are passed over even if their message_key is equal. The callers hold lock_ while they use
// the iterator.
CallTable::CallMap::iterator CallTable::FindProviderCall(const std::string& call_id) {
    return std::find_if(calls_.begin(), calls_.end(), [&call_id](const auto& entry) {
        return !entry.second->kind.empty() && !entry.second->peer &&
               entry.second->message_key == call_id;
    });
}

// Leaving the pending state also closes the door to later reports: PendingProviderCall then
// returns null for this call, so a second answer or confirmation does not restart its clock.
void CallTable::MarkConnected(CallRecord& call) {
    call.state = CALL_STATE_CONNECTED;
    call.call_waiting = 0;
    call.call_time = NowUtc();
    // Durations and usage count from here.
    call.start_seconds = NowSeconds();
}

// Address and port are overwritten by each description, with an empty address or port 0 when the
// text gives no usable one. The codec changes only for a payload with a name: "8" sets PCMA on
// both ends, while "101" leaves both as they were.
void CallTable::ReadProviderMedia(CallRecord& call, const std::string& sdp) {
    const SdpMedia media = ParseSdpMedia(sdp);
    call.media.remote.address = media.address;
    // The parser yields 0 to 65535, so the narrowing loses nothing.
    call.media.remote.rtp_port = static_cast<uint16_t>(media.port);
    // A payload we do not know (telephone events alone) keeps the codec as it was.
    if (const std::string codec = ProviderCodecName(media.payload); !codec.empty()) {
        call.media.local.codec = codec;
        call.media.remote.codec = codec;
    }
}

// Sets key only on success. The lock is held from the limit check to the insertion, so an agent's
// report about the new call that arrives on another thread waits until the call can be found.
bool CallTable::PlaceProviderCall(std::string& key, std::unique_ptr<CallRecord> call,
                                  const std::string& dial) {
    std::lock_guard lock(lock_);
    if (calls_.size() >= kCallLimit) {
        return false;
    }
    // Has to come before the agent is asked, which is told the public port found here.
    if (!SetUpLocalAddress(*call)) {
        return false;
    }
    PortTable* ports = host_->Ports();
    std::string call_id;
    if (!host_->PlaceProviderCall(call->kind, call->media.local.public_port, dial, call_id)) {
        LogLine("call: the provider agent did not place the call");
        // The call is dropped, so its port pair is given back before the record goes.
        ports->ClosePortPair(call->media.local.rtp_port);
        return false;
    }
    // Later reports from the agent name the call by this id, and FindProviderCall compares against
    // it.
    call->message_key = call_id;
    call->incoming = 0;
    // The engine binds the port itself; a channel that does not open leaves a call without sound,
    // which the user hears and ends.
    ports->ClosePortPair(call->media.local.rtp_port);
    if (MediaManager* media = host_->Media();
        media != nullptr && media->OpenChannel(call->media, true)) {
        media->SetDtmfPayloadType(call->media.channel);
    }
    // Read before the record is moved into the table, after which call is null.
    key = call->key;
    calls_.emplace(key, std::move(call));
    return true;
}

// The number serves as peer id, shown text and dial string alike. It is remembered only once the
// agent has placed the call, and after lock_ has been released.
bool CallTable::CallPstnNumber(std::string& key, const std::string& number) {
    std::unique_ptr<CallRecord> call = NewProviderCall(kTelephoneAccount);
    call->peer_id = number;
    call->party_text = number;
    // OnProviderRegistrationLost looks for this mark; CallSipContact does not set it.
    call->provider_call = 1;
    if (!PlaceProviderCall(key, std::move(call), number)) {
        return false;
    }
    RememberDialledNumber(number);
    return true;
}

// What is shown (party.text) and what is dialled (party.dial) may differ. The ring-back starts
// only for a call that was placed, and PendingProviderCall stops it when the agent reports on the
// call.
bool CallTable::CallSipContact(std::string& key, const ProviderParty& party) {
    std::unique_ptr<CallRecord> call = NewProviderCall(party.account);
    call->peer_id = party.cid;
    call->party_text = party.text;
    if (!PlaceProviderCall(key, std::move(call), party.dial)) {
        return false;
    }
    host_->PlayRingBack();
    return true;
}

// Either refuses the caller, leaving a missed call in the log, or enters a pending call, tells the
// user interface and rings. The ringing comes after the lock is released, so the choice of tone is
// carried out of the block in waiting.
void CallTable::OnProviderCallIn(const std::string& call_id, const ProviderParty& caller,
                                 const std::string& offer) {
    const bool recording_voicemail = host_->IsRecordingVoicemail();
    bool waiting = false;
    {
        std::lock_guard lock(lock_);
        const bool pending = std::any_of(calls_.begin(), calls_.end(), [](const auto& entry) {
            return entry.second->state == CALL_STATE_PENDING;
        });
        // One true condition is enough to refuse. With two calls in the table and one of them
        // pending, a third caller is turned away; a single pending call does not refuse a caller
        // by itself.
        if (recording_voicemail || conference_ || busy_ != 0 || calls_.size() >= kCallLimit ||
            (calls_.size() > 1 && pending) || FindProviderCall(call_id) != calls_.end()) {
            host_->StopCallAlerts();
            QueueCallLog(FormatCallTime(NowUtc(), kLogTimeFormat), 0, caller.text, kCallMissed);
            host_->DeclineProviderCall(call_id);
            return;
        }
        std::unique_ptr<CallRecord> call = NewProviderCall(caller.account);
        call->message_key = call_id;
        call->call_waiting = calls_.size() > 1 && CountConnected(false) > 0 ? 1 : 0;
        call->peer_id = caller.cid;
        call->party_text = caller.text;
        call->incoming = 1;
        // Takes the caller's address, port and codec from the offer now, while the call is still
        // ringing.
        ReadProviderMedia(*call, offer);
        waiting = call->call_waiting != 0;
        // Copied because the record is moved away on the next line and the event still needs the
        // key.
        const std::string key = call->key;
        calls_.emplace(key, std::move(call));
        host_->Deliver(std::make_unique<NewCallEvent>(key, caller.text, caller.text, caller.cid));
    }
    if (waiting) {
        host_->PlayRing();
    } else {
        host_->PlayContactRingTone("");
    }
}

// The gate for the agent's answer, confirmation and early-media reports: null for an unknown id or
// a call no longer pending, and then the alerts are left alone. The caller must hold lock_ for as
// long as it uses the pointer, since the table owns the record.
CallRecord* CallTable::PendingProviderCall(const std::string& call_id) {
    const auto found = FindProviderCall(call_id);
    if (found == calls_.end() || found->second->state != CALL_STATE_PENDING) {
        return nullptr;
    }
    // The far end's news silences our ring-back.
    host_->StopCallAlerts();
    return found->second.get();
}

void CallTable::OnProviderAnswered(const std::string& call_id, const std::string& sdp) {
    std::lock_guard lock(lock_);
    CallRecord* call = PendingProviderCall(call_id);
    if (call == nullptr) {
        return;
    }
    // Comes before Connect, so that the media starts towards the address and codec of the answer.
    ReadProviderMedia(*call, sdp);
    if (!Connect(*call)) {
        // The call stands even without sound: the user hears it and hangs up.
        MarkConnected(*call);
    }
    Tell(CEV_CALLCONNECTED, call->key);
}

// Brings no media description, so the channel is not touched. After an answer has already
// connected the call this does nothing, and the event is not told twice.
void CallTable::OnProviderConfirmed(const std::string& call_id) {
    std::lock_guard lock(lock_);
    if (CallRecord* call = PendingProviderCall(call_id)) {
        MarkConnected(*call);
        Tell(CEV_CALLCONNECTED, call->key);
    }
}

// The call stays pending, so the later answer or confirmation still passes PendingProviderCall. If
// the media does not start, the call goes on waiting without sound.
void CallTable::OnProviderEarlyMedia(const std::string& call_id, const std::string& sdp) {
    std::lock_guard lock(lock_);
    CallRecord* call = PendingProviderCall(call_id);
    if (call == nullptr) {
        return;
    }
    // The provider's ring-back or announcement plays.
    ReadProviderMedia(*call, sdp);
    if (MediaManager* media = host_->Media()) {
        media->StartCall(call->media);
    }
}

// The provider has ended the call itself, so no end message goes back to it. An unknown id, such
// as a call the user has already ended, returns before voice commands are resumed.
void CallTable::OnProviderCallEnded(const std::string& call_id) {
    {
        std::lock_guard lock(lock_);
        const auto found = FindProviderCall(call_id);
        if (found == calls_.end()) {
            return;
        }
        // The log entry and the media stop need the record, so both come before Release.
        LogCall(*found->second);
        StopMedia(*found->second);
        // Copied out because the event is told after the record has been released.
        const std::string ended = found->first;
        Release(found);
        Tell(CEV_CALLENDED, ended);
    }
    host_->ResumeVoiceCommands();
}

// Ends one call, the first that carries the provider_call mark. Without such a call nothing is
// told and voice commands are not resumed.
void CallTable::OnProviderRegistrationLost() {
    {
        std::lock_guard lock(lock_);
        const auto found = std::find_if(calls_.begin(), calls_.end(), [](const auto& entry) {
            return entry.second->provider_call != 0;
        });
        if (found == calls_.end()) {
            return;
        }
        // The far end would otherwise keep a call that nobody hears.
        const std::string ended = found->first;
        // EndCall rather than Release alone, as the call was still standing on our side; the key
        // is copied beforehand for the event.
        EndCall(found);
        Tell(CEV_CALLENDED, ended);
    }
    host_->ResumeVoiceCommands();
}

// Copies the channel under the lock and sends after releasing it, so the table is not blocked
// while the engine works. An unknown key leaves the channel at -1 and nothing is sent.
void CallTable::SendDtmf(const std::string& key, char key_char) {
    int channel = -1;
    {
        std::lock_guard lock(lock_);
        if (const CallRecord* call = FindByKey(key)) {
            channel = call->media.channel;
        }
    }
    MediaManager* media = host_->Media();
    if (channel >= 0 && media != nullptr) {
        media->SendDtmf(channel, key_char);
    }
}

}  // namespace torvex
