#include "calls/call_table.h"

#include <mutex>

#include "calls/media_manager.h"

namespace torvex {

void CallTable::Start() {
    std::lock_guard lock(lock_);
    last_numbers_.clear();
}

void CallTable::Reset() {
    std::lock_guard lock(lock_);
    busy_ = 0;
    last_numbers_.clear();
    call_report_ids_.clear();
    media_relay_ports_.clear();
    call_logs_.clear();
    counters_ = CallCounters{};
}

int32_t CallTable::Count() const {
    std::lock_guard lock(lock_);
    return static_cast<int32_t>(calls_.size());
}

// TODO(scaffold): the call records carry no state until the calls' issue; until then no call
// counts as connected.
bool CallTable::HasCallInProgress() const {
    return false;
}

void CallTable::EndAll() {
    // TODO(scaffold): each call's media and recording end here with the calls' own issue.
    std::lock_guard lock(lock_);
    calls_.clear();
}

void CallTable::EndWithContact(const std::string& /*cid*/) {
    // TODO(scaffold): the calls' own issue ends each call with the contact here.
}

void CallTable::RenameParty(const std::string& /*name*/, const std::string& /*cid*/) {
    // TODO(scaffold): the calls' own issue tells each call with the contact its new name here.
}

// TODO(scaffold): the call code takes a peer's call messages here with the calls' own issue;
// until then a call a peer offers is not taken up, and the peer's own timeout ends it.
void CallTable::OnInvite(const std::string& /*who*/, const std::string& /*key*/,
                         const std::string& /*media*/, const std::string& /*payload*/) {}
void CallTable::OnAnswered(const std::string& /*key*/, const std::string& /*media*/) {}
void CallTable::OnRejected(const std::string& /*key*/) {}
void CallTable::OnEnded(const std::string& /*key*/) {}

int CallTable::SpeakerVolume() const {
    const MediaManager* media = host_.Media();
    return media ? media->SpeakerVolume() : -1;
}

int CallTable::MicVolume() const {
    const MediaManager* media = host_.Media();
    return media ? media->MicVolume() : -1;
}

void CallTable::SetSpeakerVolume(int volume) {
    if (MediaManager* media = host_.Media()) {
        media->SetSpeakerVolume(volume);
    }
}

void CallTable::SetMicVolume(int volume) {
    if (MediaManager* media = host_.Media()) {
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
    std::lock_guard lock(lock_);
    call_log_fetch_ = 0;
}

void CallTable::AddLastNumbers(std::list<std::string> numbers) {
    std::lock_guard lock(lock_);
    last_numbers_.splice(last_numbers_.end(), numbers);
}

void CallTable::AddCallReportIds(std::list<std::string> ids) {
    std::lock_guard lock(lock_);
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
    media_relay_ports_.emplace(host, static_cast<int32_t>(port));
}

void CallTable::RemoveMediaRelayPort(const std::string& host, uint32_t port) {
    std::lock_guard lock(lock_);
    const auto [first, last] = media_relay_ports_.equal_range(host);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == static_cast<int32_t>(port)) {
            media_relay_ports_.erase(entry);
            return;
        }
    }
}

std::vector<std::pair<std::string, int32_t>> CallTable::MediaRelayPorts() const {
    std::lock_guard lock(lock_);
    return {media_relay_ports_.begin(), media_relay_ports_.end()};
}

}  // namespace torvex
