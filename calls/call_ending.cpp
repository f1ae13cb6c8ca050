// Hold, mute and every end of a call: the user's, the peer's and the system's.

#include <mutex>

#include "calls/call_documents.h"
#include "calls/call_events.h"
#include "calls/call_hold_messages.h"
#include "calls/call_table.h"
#include "calls/media_manager.h"

namespace torvex {

void CallTable::Tell(uint32_t type, const std::string& key) {
    host_->Deliver(std::make_unique<CallKeyEvent>(type, key));
}

void CallTable::HoldRecord(CallRecord& call) {
    call.state = CALL_STATE_ON_HOLD;
    call.muted = 0;
    if (MediaManager* media = host_->Media()) {
        media->Hold(call.media, call.conference_leg != 0);
    }
    SendCallMessage(call, WriteHoldCall(call.key, true));
}

void CallTable::StopMedia(CallRecord& call) {
    host_->StopCallAlerts();
    MediaManager* media = host_->Media();
    if (media != nullptr && call.media.channel >= 0) {
        media->StopCall(call.media);
    }
}

void CallTable::DropRelay(CallRecord& call) {
    if (call.relay && call.relay->IsRelayMode()) {
        // The endpoint sits on the port announced to the peer, which the engine sends to.
        RemoveMediaRelayPort(call.own_local_ip, call.media.remote.rtp_port);
    }
    call.relay.reset();
}

void CallTable::Discard(CallRecord& call) {
    StopMedia(call);
    DropRelay(call);
}

int32_t CallTable::UsageMinutes(const CallRecord& call) const {
    if (call.state == CALL_STATE_PENDING) {
        return 0;
    }
    return static_cast<int32_t>((NowSeconds() - call.start_seconds) / 60);
}

void CallTable::Release(CallMap::iterator entry) {
    CallRecord& call = *entry->second;
    if (call.recorded != 0) {
        recording_ = 0;
        if (MediaManager* media = host_->Media()) {
            media->StopRecording(call.media.channel);
        }
    }
    DropRelay(call);
    calls_.erase(entry);
}

bool CallTable::Hold(const std::string& key) {
    std::lock_guard lock(lock_);
    CallRecord* call = FindByKey(key);
    if (call == nullptr || call->state != CALL_STATE_CONNECTED) {
        return false;
    }
    HoldRecord(*call);
    return true;
}

bool CallTable::Resume(const std::string& key) {
    std::lock_guard lock(lock_);
    // Only one call may be connected at a time.
    if (calls_.size() != 1 && CountConnected(false) > 0) {
        return false;
    }
    CallRecord* call = FindByKey(key);
    MediaManager* media = host_->Media();
    if (call == nullptr || call->state != CALL_STATE_ON_HOLD || media == nullptr) {
        return false;
    }
    if (!media->Resume(call->media)) {
        media->Hold(call->media, call->conference_leg != 0);
        return false;
    }
    call->state = CALL_STATE_CONNECTED;
    call->muted = 0;
    SendCallMessage(*call, WriteHoldCall(call->key, false));
    return true;
}

void CallTable::OnPeerHolds(const std::string& sender_cid, const std::string& key, bool held) {
    std::lock_guard lock(lock_);
    const auto found = FindFromPeer(sender_cid, key);
    if (found == calls_.end() || found->second->state == CALL_STATE_PENDING) {
        return;
    }
    Tell(held ? CEV_CALL_HELD_BY_PEER : CEV_CALL_RESUMED_BY_PEER, found->first);
}

bool CallTable::SetMuted(const std::string& key, bool muted) {
    std::lock_guard lock(lock_);
    CallRecord* call = FindByKey(key);
    MediaManager* media = host_->Media();
    if (call == nullptr || call->state != CALL_STATE_CONNECTED || (call->muted != 0) == muted ||
        media == nullptr) {
        return false;
    }
    call->muted = muted ? 1 : 0;
    if (muted) {
        media->MuteMic(call->media);
    } else {
        media->UnmuteMic(call->media);
    }
    return true;
}

void CallTable::Reject(const std::string& key) {
    {
        std::lock_guard lock(lock_);
        const auto found = calls_.find(key);
        if (found == calls_.end()) {
            return;
        }
        CallRecord& call = *found->second;
        LogCall(call);
        StopMedia(call);
        SendRefusal(call);
        ReportCallEnd(call);
        Release(found);
    }
    host_->ResumeVoiceCommands();
}

void CallTable::EndCall(CallMap::iterator found) {
    CallRecord& call = *found->second;
    LogCall(call);
    StopMedia(call);
    SendEnd(call);
    const int32_t minutes = UsageMinutes(call);
    ReportCallEnd(call);
    host_->ReportUsageMinutes(minutes);
    Release(found);
}

void CallTable::HangUp(const std::string& key) {
    {
        std::lock_guard lock(lock_);
        const auto found = calls_.find(key);
        if (found == calls_.end()) {
            return;
        }
        EndCall(found);
    }
    host_->ResumeVoiceCommands();
}

void CallTable::EndFromPeer(const std::string& sender_cid, const std::string& key,
                            bool count_usage) {
    {
        std::lock_guard lock(lock_);
        const auto found = FindFromPeer(sender_cid, key);
        if (found != calls_.end()) {
            CallRecord& call = *found->second;
            OfferVoicemail(call);
            LogCall(call);
            StopMedia(call);
            const int32_t minutes = UsageMinutes(call);
            ReportCallEnd(call);
            if (count_usage) {
                host_->ReportUsageMinutes(minutes);
            }
            const std::string ended = found->first;
            Release(found);
            Tell(CEV_CALLENDED, ended);
            EndConferenceIfEmpty();
        }
    }
    host_->ResumeVoiceCommands();
}

void CallTable::OnRejected(const std::string& sender_cid, const std::string& key) {
    EndFromPeer(sender_cid, key, false);
}

void CallTable::OnEnded(const std::string& sender_cid, const std::string& key) {
    EndFromPeer(sender_cid, key, true);
}

void CallTable::EndWithContact(const std::string& cid) {
    {
        std::lock_guard lock(lock_);
        const auto found = std::find_if(calls_.begin(), calls_.end(), [&cid](const auto& call) {
            return call.second->peer_id == cid;
        });
        if (found == calls_.end()) {
            return;
        }
        CallRecord& call = *found->second;
        LogCall(call);
        StopMedia(call);
        Tell(CEV_CALLENDED, call.key);
        SendEnd(call);
        const int32_t minutes = UsageMinutes(call);
        ReportCallEnd(call);
        host_->ReportUsageMinutes(minutes);
        Release(found);
        EndConferenceIfEmpty();
    }
    host_->ResumeVoiceCommands();
}

void CallTable::EndAll() {
    {
        std::lock_guard lock(lock_);
        for (auto entry = calls_.begin(); entry != calls_.end();) {
            CallRecord& call = *entry->second;
            if (call.provider_call != 0 || call.keep != 0) {
                ++entry;
                continue;
            }
            LogCall(call);
            StopMedia(call);
            SendEnd(call);
            Release(entry++);
        }
        // Every leg has gone: the conference and its recording end with them.
        EndConferenceIfEmpty();
    }
    host_->ResumeVoiceCommands();
}

void CallTable::RenameParty(const std::string& name, const std::string& cid) {
    std::lock_guard lock(lock_);
    for (const auto& [key, call] : calls_) {
        if (call->peer_id == cid) {
            host_->Deliver(std::make_unique<CallProfileUpdateEvent>(key, name));
        }
    }
}

}  // namespace torvex
