#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "calls/voicemail_box.h"
#include "core/hosts/hub_host.h"

namespace torvex {

class ServiceClient;
class SoundBank;

// What the voice-mail box asks of the hub: its folders, the peer notice of a voice mail left,
// the sound bank's player, the voice commands' pause, the contacts and the service's requests.
class VoicemailBoxHost final : public VoicemailBox::Host, public HubHost {
public:
    VoicemailBoxHost(AppCore& hub, HttpRequestRegistry& requests, SoundBank& sounds,
                     ServiceClient& service)
        : HubHost(hub, requests), sounds_(sounds), service_(service) {}

    const std::string& VoicemailFolder() const override;
    const std::string& TempFolder() const override;
    void AnnounceVoicemail(const std::string& aid, const std::string& id, const std::string& time,
                           const std::string& subject) override;
    AudioPlayer* Player() override;
    void PauseVoiceCommandsForCall() override;
    void ResumeVoiceCommands() override;
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool lock) override;
    void SendServiceRequest(WebRequestType type, std::string body) override;

private:
    SoundBank& sounds_;
    ServiceClient& service_;
};

}  // namespace torvex
