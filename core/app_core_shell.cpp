#include <algorithm>
#include <mutex>
#include <string>

#include "core/app_core.h"

namespace torvex {

// The call counters and the voice-mail notices are guarded by the contact lock until the calls
// have a class of their own.
int32_t AppCore::MissedCallCount() const {
    const ContactBook::Reader guard = contacts_.Read();
    return calls_missed_;
}

int32_t AppCore::CountUnheardVoicemails() const {
    const ContactBook::Reader guard = contacts_.Read();
    return static_cast<int32_t>(std::count_if(voicemails_.begin(), voicemails_.end(),
                                              [](const auto& entry) { return entry->heard == 0; }));
}

int32_t AppCore::OfflineMessageCount() {
    return static_cast<int32_t>(contacts_.Read().Store().offline_messages.size());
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

void AppCore::GetUpgradeOffer(std::string& address, std::string& sha256) const {
    address = configuration_.Plain(kConfigUpgradeAddress);
    if (address.empty()) {
        address = configuration_.Plain("web_site");
        if (!address.empty() && address.back() != '/') {
            address += '/';
        }
        address += "download/torvex-win-setup.exe";
    }
    sha256 = configuration_.Plain(kConfigUpgradeSha256);
}

}  // namespace torvex
