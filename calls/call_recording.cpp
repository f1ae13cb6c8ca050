// Recording a call, or the user's conference, into the user's recordings folder.

#include <mutex>

#include "calls/call_documents.h"
#include "calls/call_table.h"
#include "calls/media_manager.h"
#include "platform/log.h"

namespace torvex {

// Both names are checked before they are joined, unchanged, into the path. An empty result means
// no recording: StartEngineRecording turns it into a refusal. The time is UTC to the second, which
// keeps recordings of one party started in different seconds apart.
std::string CallTable::RecordingPath(const std::string& own_login, const std::string& party) const {
    if (!IsPlainFileName(own_login) || !IsPlainFileName(party)) {
        LogLine("call: a login is not a plain file name; the call is not recorded");
        return {};
    }
    return host_->RecordingsFolder() + "RecordedCall_" + own_login + "_" + party + "_" +
           FormatCallTime(NowUtc(), "%Y%m%d_%H%M%S") + ".wav";
}

bool CallTable::StartEngineRecording(MediaManager& media, const std::string& path, int channel) {
    if (path.empty()) {
        return false;
    }
    if (!media.StartRecording(path, channel)) {
        LogLine("call: the voice engine refused to record the call");
        return false;
    }
    // Set only once the engine has accepted, so a refused start leaves the table free to try
    // again.
    recording_ = 1;
    return true;
}

bool CallTable::StartRecording(bool conference, const std::string& key) {
    std::lock_guard lock(lock_);
    MediaManager* media = host_->Media();
    // One recording at a time for the whole table, whether of a call or of the conference.
    if (recording_ != 0 || media == nullptr) {
        return false;
    }
    // The conference's mix: the engine records the microphone and everything played, which
    // holds every leg.
    if (conference) {
        if (!conference_ ||
            !StartEngineRecording(*media, RecordingPath(host_->OwnProfile().login_id, "Conference"),
                                  0)) {
            return false;
        }
        conference_->recording = true;
        return true;
    }
    CallRecord* call = FindByKey(key);
    if (call == nullptr) {
        return false;
    }
    // A call without a contact has no login to name the file by, so "PSTN" takes the party's
    // place.
    const std::string path =
        RecordingPath(call->own_login, call->peer ? call->peer->login_id : "PSTN");
    if (!StartEngineRecording(*media, path, call->media.channel)) {
        return false;
    }
    call->recorded = 1;
    call->recording_file = path;
    return true;
}

void CallTable::StopRecording(bool conference, const std::string& key) {
    std::lock_guard lock(lock_);
    MediaManager* media = host_->Media();
    CallRecord* call = conference ? nullptr : FindByKey(key);
    // An unknown key changes nothing, so a recording under way goes on. A conference stop ignores
    // the key and goes through even when the conference is already gone.
    if (!conference && call == nullptr) {
        return;
    }
    if (call != nullptr) {
        call->recorded = 0;
        call->recording_file.clear();
    }
    if (conference && conference_) {
        conference_->recording = false;
    }
    if (media != nullptr) {
        media->StopRecording(call != nullptr ? call->media.channel : -1);
    }
    recording_ = 0;
}

// The recording flag is left alone, so during a pause IsRecording still answers true and a second
// start is still refused.
void CallTable::PauseRecording(bool pause) {
    if (MediaManager* media = host_->Media()) {
        media->PauseRecording(pause);
    }
}

bool CallTable::IsRecording() const {
    std::lock_guard lock(lock_);
    return recording_ != 0;
}

}  // namespace torvex
