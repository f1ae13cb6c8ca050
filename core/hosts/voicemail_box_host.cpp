/*
 * Passes the voice-mail box's requests on to the objects that can serve them. Folders, contact
 * copies, peer notices and the voice commands' pause go to the hub, while playback uses the sound
 * bank and web requests the service client.
 */
#include "core/hosts/voicemail_box_host.h"

#include <utility>

#include "core/app_core.h"

namespace torvex {

const std::string& VoicemailBoxHost::VoicemailFolder() const {
    return hub_.VoicemailFolder();
}

const std::string& VoicemailBoxHost::TempFolder() const {
    return hub_.TempFolder();
}

void VoicemailBoxHost::AnnounceVoicemail(const std::string& aid, const std::string& id,
                                         const std::string& time, const std::string& subject) {
    // While the user is hidden no notice goes out, and the caller gets no sign that it was
    // dropped.
    if (hub_.OwnProfile().hidden == 0) {
        hub_.NotifyPeerVoicemail(aid, id, time, subject);
    }
}

AudioPlayer* VoicemailBoxHost::Player() {
    return sounds_.Player();
}

void VoicemailBoxHost::PauseVoiceCommandsForCall() {
    hub_.PauseVoiceCommandsForCall();
}

void VoicemailBoxHost::ResumeVoiceCommands() {
    hub_.ResumeVoiceCommands();
}

std::unique_ptr<ContactRecord> VoicemailBoxHost::CopyContactByCid(std::string_view cid, bool lock) {
    return hub_.CopyContactByCid(cid, lock);
}

void VoicemailBoxHost::SendServiceRequest(WebRequestType type, std::string body) {
    service_.SendRequest(type, std::move(body));
}

}  // namespace torvex
