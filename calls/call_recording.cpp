// Recording a call into the user's recordings folder.

#include <mutex>

#include "calls/call_documents.h"
#include "calls/call_table.h"
#include "calls/media_manager.h"
#include "platform/log.h"

namespace torvex {

bool CallTable::StartRecording(bool conference, const std::string& key) {
    std::lock_guard lock(lock_);
    MediaManager* media = host_.Media();
    CallRecord* call = FindByKey(key);
    // TODO(scaffold): a conference is recorded with the conference's issue (57).
    if (conference || call == nullptr || recording_ != 0 || media == nullptr) {
        return false;
    }
    const std::string party = call->peer ? call->peer->login_id : "PSTN";
    if (!IsPlainFileName(call->own_login) || !IsPlainFileName(party)) {
        LogLine("call: a login is not a plain file name; the call is not recorded");
        return false;
    }
    const std::string path = host_.RecordingsFolder() + "RecordedCall_" + call->own_login + "_" +
                             party + "_" + FormatCallTime(NowUtc(), "%Y%m%d_%H%M%S") + ".wav";
    if (!media->StartRecording(path, call->media.channel)) {
        LogLine("call: the voice engine refused to record the call");
        return false;
    }
    call->recorded = 1;
    call->recording_file = path;
    recording_ = 1;
    return true;
}

void CallTable::StopRecording(bool conference, const std::string& key) {
    std::lock_guard lock(lock_);
    MediaManager* media = host_.Media();
    CallRecord* call = conference ? nullptr : FindByKey(key);
    if (!conference && call == nullptr) {
        return;
    }
    if (call != nullptr) {
        call->recorded = 0;
        call->recording_file.clear();
    }
    if (media != nullptr) {
        media->StopRecording(call != nullptr ? call->media.channel : -1);
    }
    recording_ = 0;
}

void CallTable::PauseRecording(bool pause) {
    if (MediaManager* media = host_.Media()) {
        media->PauseRecording(pause);
    }
}

bool CallTable::IsRecording() const {
    std::lock_guard lock(lock_);
    return recording_ != 0;
}

}  // namespace torvex
