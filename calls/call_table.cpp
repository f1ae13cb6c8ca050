/*
 * Keeps the session's shared call state and connects queued commands to the methods that act on
 * them. One lock guards the calls, flags, numbers, report ids and relay ports, and a second one
 * the call log with its counters. The private helpers take no lock themselves, so their callers
 * must hold the calls lock. Readers get copies, which stay valid after the lock is released but
 * may by then be out of date. Volume changes bypass this state and go straight to the media
 * manager.
 */
#include "calls/call_table.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "calls/call_hold_messages.h"
#include "calls/call_log_commands.h"
#include "calls/media_manager.h"
#include "commands/command_table.h"
#include "commands/provider_commands.h"
#include "foundation/text_helpers.h"

namespace torvex {

void CallTable::Start() {
    std::lock_guard lock(lock_);
    last_numbers_.clear();
}

void CallTable::Reset() {
    {
        std::lock_guard lock(lock_);
        busy_ = 0;
        // The engine that recorded goes down with the session.
        recording_ = 0;
        conference_.reset();
        last_numbers_.clear();
        last_called_.clear();
        call_report_ids_.clear();
        media_relay_ports_.clear();
    }
    // The inner block has released the calls lock by now, so the two locks are not held together
    // here. Clearing the fetch flag keeps a fetch left unanswered from blocking the next
    // session's.
    std::lock_guard lock(log_lock_);
    call_log_fetch_ = 0;
    call_logs_loaded_ = 0;
    call_logs_.clear();
    counters_ = CallCounters{};
}

// The clock must be callable: an empty function would throw at the next time reading. The lock
// keeps it from being swapped while a holder of the calls lock reads it.
void CallTable::SetClock(WallClock clock) {
    std::lock_guard lock(lock_);
    clock_ = std::move(clock);
}

int64_t CallTable::NowSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
}

DateTime CallTable::NowUtc() const {
    const std::time_t now = static_cast<std::time_t>(NowSeconds());
    std::tm utc{};
    // Fills a local structure, where plain gmtime would use a buffer shared between threads.
    gmtime_r(&now, &utc);
    DateTime time;
    // The C structure counts months from 0 and years from 1900: month 0 and year 100 become month
    // 1 of 2000.
    time.SetDayMonthYear(utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900);
    time.SetTime(utc.tm_hour, utc.tm_min, utc.tm_sec, 0);
    return time;
}

int32_t CallTable::Count() const {
    std::lock_guard lock(lock_);
    return static_cast<int32_t>(calls_.size());
}

int32_t CallTable::CountConnected(bool lock) const {
    // Created unlocked, and the destructor releases the lock only if it was taken here, so a
    // caller's own lock stays held.
    std::unique_lock held(lock_, std::defer_lock);
    if (lock) {
        held.lock();
    }
    return static_cast<int32_t>(std::count_if(calls_.begin(), calls_.end(), [](const auto& call) {
        return call.second->state == CALL_STATE_CONNECTED;
    }));
}

bool CallTable::HasCallInProgress() const {
    return CountConnected(true) > 0;
}

bool CallTable::IsInCallWith(const std::string& id) const {
    const std::string wanted = ToUpper(id);
    std::lock_guard lock(lock_);
    return std::any_of(calls_.begin(), calls_.end(), [&wanted](const auto& entry) {
        const CallRecord& call = *entry.second;
        // The contact's CID wins over the stored peer id, which counts only for a call without a
        // contact. Both sides are upper-cased, so case does not matter.
        return ToUpper(call.peer ? call.peer->cid : call.peer_id) == wanted;
    });
}

std::vector<CallView> CallTable::Calls() const {
    std::lock_guard lock(lock_);
    std::vector<CallView> views;
    for (const auto& [key, call] : calls_) {
        CallView& view = views.emplace_back();
        view.key = key;
        view.peer_id = call->peer_id;
        view.state = call->state;
        view.incoming = call->incoming;
        view.muted = call->muted;
        view.mapped = call->mapped;
        view.relayed = call->relayed;
        view.relay_mode = call->relay ? (call->relay->IsRelayMode() ? 1 : 0) : -1;
        view.media = call->media;
        view.recording_file = call->recording_file;
    }
    return views;
}

// A repeated number keeps its old place and is not moved to the newest end. With 1 to 10 kept,
// adding 3 changes nothing, while adding 11 drops 1. The duplicate test comes first so that a
// repeat cannot push out another number.
void CallTable::RememberDialledNumber(const std::string& number) {
    std::lock_guard lock(lock_);
    if (std::find(last_numbers_.begin(), last_numbers_.end(), number) != last_numbers_.end()) {
        return;
    }
    if (last_numbers_.size() >= 10) {
        last_numbers_.pop_front();
    }
    last_numbers_.push_back(number);
}

void CallTable::SetLastCalled(const std::string& target) {
    std::lock_guard lock(lock_);
    last_called_ = target;
}

std::string CallTable::LastCalled() const {
    std::lock_guard lock(lock_);
    return last_called_;
}

// The table keeps ownership; the pointer is good only while the entry stays in the map, so use it
// under the calls lock.
CallRecord* CallTable::FindByKey(const std::string& key) {
    const auto found = calls_.find(key);
    return found == calls_.end() ? nullptr : found->second.get();
}

CallTable::CallMap::iterator CallTable::FindFromPeer(const std::string& sender_cid,
                                                     const std::string& key) {
    return std::find_if(calls_.begin(), calls_.end(), [&](const auto& entry) {
        const CallRecord& call = *entry.second;
        // Key and sender must both match, so a message from another contact cannot act on this
        // call even with the right key. A call without a contact never matches.
        return call.message_key == key && call.peer && call.peer->cid == sender_cid;
    });
}

int CallTable::SpeakerVolume() const {
    const MediaManager* media = host_->Media();
    return media ? media->SpeakerVolume() : -1;
}

int CallTable::MicVolume() const {
    const MediaManager* media = host_->Media();
    return media ? media->MicVolume() : -1;
}

void CallTable::SetSpeakerVolume(int volume) {
    if (MediaManager* media = host_->Media()) {
        media->SetSpeakerVolume(volume);
    }
}

void CallTable::SetMicVolume(int volume) {
    if (MediaManager* media = host_->Media()) {
        media->SetMicVolume(volume);
    }
}

bool CallTable::IsBusy() const {
    std::lock_guard lock(lock_);
    return busy_ != 0;
}

void CallTable::SetBusy(bool busy) {
    std::lock_guard lock(lock_);
    busy_ = busy ? 1 : 0;
}

void CallTable::EndCallLogFetch() {
    std::lock_guard lock(log_lock_);
    call_log_fetch_ = 0;
}

// The lock is taken anew for each number inside RememberDialledNumber, not here. Twelve distinct
// numbers added to an empty list leave the last ten.
void CallTable::AddLastNumbers(std::list<std::string> numbers) {
    // The same ten distinct numbers as the calls placed keep; an empty one is no number to dial.
    for (const std::string& number : numbers) {
        if (!number.empty()) {
            RememberDialledNumber(number);
        }
    }
}

void CallTable::AddCallReportIds(std::list<std::string> ids) {
    std::lock_guard lock(lock_);
    // Moves the nodes out of the by-value list without copying the strings; repeated ids are kept.
    call_report_ids_.splice(call_report_ids_.end(), ids);
}

std::list<std::string> CallTable::LastNumbers() const {
    std::lock_guard lock(lock_);
    return last_numbers_;
}

std::list<std::string> CallTable::CallReportIds() const {
    std::lock_guard lock(lock_);
    return call_report_ids_;
}

void CallTable::AddMediaRelayPort(const std::string& host, uint32_t port) {
    std::lock_guard lock(lock_);
    // Equal pairs are stored side by side, so a pair added twice must be removed twice.
    media_relay_ports_.emplace(host, static_cast<int32_t>(port));
}

void CallTable::RemoveMediaRelayPort(const std::string& host, uint32_t port) {
    std::lock_guard lock(lock_);
    const auto [first, last] = media_relay_ports_.equal_range(host);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == static_cast<int32_t>(port)) {
            media_relay_ports_.erase(entry);
            // Erasing invalidates the iterator, so the loop must not go on; a second equal pair
            // stays.
            return;
        }
    }
}

std::vector<std::pair<std::string, int32_t>> CallTable::MediaRelayPorts() const {
    std::lock_guard lock(lock_);
    return {media_relay_ports_.begin(), media_relay_ports_.end()};
}

void CallTable::SendMediaKeepAlives(const std::string& host, uint16_t port) {
    std::lock_guard lock(lock_);
    // The ports kept open are those of the calls that the relay carries; each endpoint holds its
    // port's socket.
    for (const auto& [key, call] : calls_) {
        // Calls without an endpoint, or with one in direct mode, are passed over. The lock is held
        // through the sends, so no call can leave the table meanwhile.
        if (call->relay && call->relay->IsRelayMode()) {
            call->relay->SendKeepAlive(host, port);
        }
    }
}

// The handlers keep a pointer to this table, so it must outlive their use in the command table.
void CallTable::RegisterCommands(CommandTable& table) {
    table.Register(CMD_ADD_CALL_LOG, *this, &CallTable::AddCallLog);
    table.Register<PeerHoldsCallCommand>(
        CMD_PEER_HOLDS_CALL, [this](PeerHoldsCallCommand& command) {
            OnPeerHolds(command.sender_cid, command.key, command.held);
        });
    // One handler serves all three codes, so it has to tell the requests apart by the command it
    // is given.
    for (uint32_t code : {CMD_GET_CALL_LOGS, CMD_DELETE_CALL_LOGS, CMD_DELETE_CALL_LOG}) {
        table.Register(code, *this, &CallTable::SendCallLogRequest);
    }
    table.Register<PstnCallSdpCommand>(CMD_PSTN_CALL_ANSWERED, [this](PstnCallSdpCommand& command) {
        OnProviderAnswered(command.GetCallId(), command.GetSdp());
    });
    table.Register<PstnCallCommand>(CMD_PSTN_CALL_CONFIRMED, [this](PstnCallCommand& command) {
        OnProviderConfirmed(command.GetCallId());
    });
    table.Register<PstnCallSdpCommand>(CMD_PSTN_EARLY_MEDIA, [this](PstnCallSdpCommand& command) {
        OnProviderEarlyMedia(command.GetCallId(), command.GetSdp());
    });
    // Failed and ended alike.
    for (uint32_t code : {CMD_PSTN_CALL_FAILED, CMD_PSTN_CALL_ENDED}) {
        // The code is not captured, so OnProviderCallEnded gets the Call-ID alone and cannot tell
        // a failure from a normal end.
        table.Register<PstnCallCommand>(
            code, [this](PstnCallCommand& command) { OnProviderCallEnded(command.GetCallId()); });
    }
}

}  // namespace torvex
