// What the presence notifier, the chat desk and the peer inbox ask of the core, and the
// registration of their commands.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/commands/incoming_message_command.h"
#include "core/commands/incoming_notify_command.h"
#include "presence/peer_message_command.h"
#include "presence/peer_message_commands.h"
#include "presence/peer_notify_command.h"
#include "presence/peer_path.h"

namespace torvex {

int32_t AppCore::ChoosePeerPath(const ContactRecord& contact) const {
    return torvex::ChoosePeerPath(contact.nat_ip, own_address_.nat_ip);
}

bool AppCore::Post(std::unique_ptr<CoreCommand> command) {
    CommandWorker* worker = Worker();
    return worker != nullptr && worker->Post(std::move(command));
}

PeerUserAgent* AppCore::PeerAgent() {
    return peer_user_agent_.get();
}

// ---------------------------------------------------------------------------------------------
// The notifier's

void AppCore::EndPeerSessions(const std::string& cid, const std::string& aid) {
    EndCallsWithContact(cid);
    CancelFileTransfersWith(aid);
    StopDesktopShareWithPeer(cid);
}

void AppCore::AlertContactOnline(const std::string& spoken) {
    {
        // Without a user interface nobody is there to be alerted.
        std::lock_guard lock(event_sink_lock_);
        if (!event_sink_.IsInstalled()) {
            return;
        }
    }
    const std::string alert = settings_.Slot(SettingSlot::kOnlineAlert);
    if (alert == "0") {
        PlayContactOnlineSound();
    } else if (alert == "1") {
        Speak(spoken);
    }
}

void AppCore::AddVoicemailNotice(const std::string& vmid, const std::string& time,
                                 const std::string& subject, const std::string& sender_aid) {
    auto entry = std::make_unique<VoicemailEntry>();
    entry->id = vmid;
    entry->time = time;
    entry->subject = subject;
    entry->sender = sender_aid;
    voicemails_.Prepend(std::move(entry));
}

// ---------------------------------------------------------------------------------------------
// The inbox's

void AppCore::OnPeerPicture(const PeerElement& element, bool removed) {
    pictures_.OnPeerPicture(element, removed);
}

void AppCore::EndVideoWithPeer(const std::string& cid) {
    video_.OnPeerEnded(cid);
}

}  // namespace torvex
