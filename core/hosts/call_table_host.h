#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "calls/call_table.h"
#include "core/hosts/hub_host.h"

namespace torvex {

class ServiceClient;
class SoundBank;

// The session's engines the call table uses; each is null while no session runs.
struct CallEngines {
    const std::unique_ptr<MediaManager>& media;
    const std::unique_ptr<PortTable>& ports;
    const std::unique_ptr<ProxyUserAgent>& provider_agent;
};

// What the call table asks of the hub: the session's engines, the contacts and the user's
// settings, the media relay, the peer messages and service requests it sends, the ring sounds
// and the audio player, the voice commands, the recordings folder and the provider agent's calls.
class CallTableHost final : public CallTable::Host, public HubHost {
public:
    // recordings_folder and relay_server are the hub's, set at sign-in.
    CallTableHost(AppCore& hub, HttpRequestRegistry& requests, CallEngines engines,
                  SoundBank& sounds, ServiceClient& service, const std::string& recordings_folder,
                  const std::string& relay_server)
        : HubHost(hub, requests),
          engines_(engines),
          sounds_(sounds),
          service_(service),
          recordings_folder_(recordings_folder),
          relay_server_(relay_server) {}

    MediaManager* Media() const override { return engines_.media.get(); }
    std::string Setting(SettingSlot slot) const override;
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool lock) override;
    std::unique_ptr<ContactRecord> CopyContactByLogin(std::string_view login) override;
    int32_t ChoosePeerPath(const ContactRecord& contact) const override;
    PortTable* Ports() override { return engines_.ports.get(); }
    std::optional<PublicMapping> MapPublicPort(const std::string& local_ip,
                                               int32_t local_port) override;
    std::unique_ptr<MediaRelayEndpoint> MakeMediaRelay(uint8_t mode) override;
    std::string MediaRelayHost() const override;
    bool QueueCallMessage(const std::string& cid, std::string body) override;
    bool StartCallLogRequest(WebRequestType type, std::string body) override;
    void ReportUsageMinutes(int32_t minutes) override;
    void PlayRingBack() override;
    void PlayContactRingTone(const std::string& login) override;
    void StopCallAlerts() override;
    AudioPlayer* Player() override;
    bool IsRecordingVoicemail() override;
    void ResumeVoiceCommands() override;
    std::string RecordingsFolder() const override { return recordings_folder_; }
    AddressProfile ProviderAddress() const override;
    bool PlaceProviderCall(const std::string& account, int32_t media_port, const std::string& dial,
                           std::string& call_id) override;
    void AnswerProviderCall(const std::string& call_id, int32_t media_port) override;
    void DeclineProviderCall(const std::string& call_id) override;
    void EndProviderCall(const std::string& account, const std::string& call_id) override;
    void PlayRing() override;

private:
    CallEngines engines_;
    SoundBank& sounds_;
    ServiceClient& service_;
    const std::string& recordings_folder_;
    const std::string& relay_server_;
};

}  // namespace torvex
