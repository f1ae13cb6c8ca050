#include <mutex>
#include <string>

#include "core/app_core.h"

namespace torvex {

// TODO(scaffold): the presence request (CMD_SET_PRESENCE) comes with the account operations'
// issue; until then nothing is queued and no answer follows.
void AppCore::SetPresence(int32_t /*presence*/) {}

// TODO(scaffold): the missed-call count and the voicemail list are kept by the call-log and
// voicemail answers of their own issue; until then there are none.
int32_t AppCore::MissedCallCount() const {
    return 0;
}
int32_t AppCore::CountUnheardVoicemails() const {
    return 0;
}

int32_t AppCore::OfflineMessageCount() {
    std::lock_guard lock(contact_lock_);
    return static_cast<int32_t>(contacts_.offline_messages.size());
}

// TODO(scaffold): the voice-command recogniser and its training come with their own issue; until
// then no profile is trained and nothing listens.
bool AppCore::IsVoiceProfileTrained() const {
    return false;
}
void AppCore::PauseVoiceCommands() {}
void AppCore::RestartVoiceCommands() {}
void AppCore::RunVoiceTraining(void* /*parent*/) {}

int32_t AppCore::GetCallCount() {
    std::lock_guard lock(calls_lock_);
    return static_cast<int32_t>(calls_.size());
}

// TODO(scaffold): the call records carry no state until the calls' issue; until then no call
// counts as connected.
bool AppCore::HasCallInProgress() {
    return false;
}

// TODO(scaffold): the file transfers come with their own issue; until then none runs, so a new
// one may start, and nothing is sent.
bool AppCore::CanStartFileTransfer() {
    return true;
}
void AppCore::SendFileToContact(const std::string& /*path*/, const std::string& /*cid*/) {}

// TODO(scaffold): the desktop-sharing requests come with their own issue; until then no contact
// can be reached for sharing.
bool AppCore::CanShareDesktopWith(const std::string& /*cid*/) {
    return false;
}
void AppCore::RequestDesktopShare(const std::string& /*cid*/, int32_t /*type*/, int32_t /*mode*/) {}

// TODO(scaffold): video mail comes with its own issue; until then it cannot be recorded.
bool AppCore::IsVideoMailRecorderInstalled() const {
    return false;
}

// TODO(scaffold): the other IM networks' accounts come with their own issue; until then none
// delivers.
void AppCore::DetachImAccounts() {}

}  // namespace torvex
