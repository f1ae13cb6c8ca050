#include "core/core_environment.h"

#include "calls/audio_device_settings.h"
#include "calls/media_manager.h"
#include "commands/command_worker.h"
#include "commands/timer_service.h"
#include "foundation/resource_helpers.h"
#include "foundation/thread_base.h"
#include "im/spell_checker.h"
#include "net/adapter_info.h"
#include "net/peer_user_agent.h"
#include "net/port_table.h"
#include "net/proxy_user_agent.h"
#include "net/stun_nat_detection.h"
#include "service/http_request.h"
#include "service/web_operations.h"
#include "services/audio_player.h"
#include "services/feed_store.h"
#include "transfer/file_transfer_table.h"

namespace torvex {

platform::NetInfo& CoreEnvironment::Net() {
    return platform::SystemNetInfo();
}

std::string CoreEnvironment::ProgramFolder() {
    return GetProgramFolder();
}

std::string CoreEnvironment::DataFolder() {
    return platform::TorvexDataHome().string();
}

platform::Registry& CoreEnvironment::SettingsStore() {
    static const std::unique_ptr<platform::Registry> store = platform::OpenRegistry();
    return *store;
}

void CoreEnvironment::Sleep(uint32_t ms) {
    SleepFor(ms, true);
}

bool CoreEnvironment::DetectNat(const std::string& key, const std::string& server_text,
                                StunResult& result, uint32_t local_port,
                                const std::string& local_ip, uint16_t server_port,
                                int held_socket) {
    return torvex::DetectNat(key, server_text, result, static_cast<int>(local_port), local_ip,
                             server_port, StunClient(), held_socket);
}

bool CoreEnvironment::RequestPublicAddress(const std::string& url, std::string& answer) {
    HttpRequest request(WEB_GET_PUBLIC_IP, nullptr, false);
    request.SetUrl(url);
    if (!request.Start()) {
        return false;
    }
    answer = request.GetResponse();
    return true;
}

std::unique_ptr<SpellChecker> CoreEnvironment::MakeSpellChecker() {
    return std::make_unique<SpellChecker>();
}

std::unique_ptr<AdapterInfo> CoreEnvironment::MakeAdapterInfo(const std::string& local_ip) {
    return std::make_unique<AdapterInfo>(local_ip, Net());
}

std::unique_ptr<PortTable> CoreEnvironment::MakePortTable(const std::string& local_ip) {
    return std::make_unique<PortTable>(local_ip);
}

std::unique_ptr<CommandWorker> CoreEnvironment::MakeCommandWorker() {
    return std::make_unique<CommandWorker>();
}

std::unique_ptr<TimerService> CoreEnvironment::MakeTimerService(CommandWorker* worker) {
    return std::make_unique<TimerService>(worker);
}

std::unique_ptr<MediaManager> CoreEnvironment::MakeMediaManager() {
    return std::make_unique<MediaManager>(Sound(), SettingsStore());
}

std::unique_ptr<PeerUserAgent> CoreEnvironment::MakePeerUserAgent() {
    return std::make_unique<PeerUserAgent>();
}

std::unique_ptr<ProxyUserAgent> CoreEnvironment::MakeProxyUserAgent() {
    return std::make_unique<ProxyUserAgent>();
}

std::unique_ptr<FeedStore> CoreEnvironment::MakeFeedStore() {
    return std::make_unique<FeedStore>();
}

std::unique_ptr<AudioPlayer> CoreEnvironment::MakeAudioPlayer(CommandWorker* worker,
                                                              const std::string& registry_root) {
    platform::SoundSystem* sound = Sound();
    if (sound == nullptr) {
        return std::make_unique<AudioPlayer>(worker, registry_root);
    }
    auto load_devices = [this, sound](const std::string& root) {
        AudioDeviceSettings settings(sound->Devices(), SettingsStore());
        AudioDeviceChoice choice;
        choice.speaker_volume = 100;
        choice.microphone_volume = 50;
        settings.Load(root, choice, false, false);
        return AudioPlayerDevices{choice.speaker_index, choice.microphone_index,
                                  choice.speaker_volume};
    };
    return std::make_unique<AudioPlayer>(worker, registry_root, sound->MakeAudioBackend(),
                                         std::move(load_devices));
}

std::unique_ptr<platform::SpeechRecognizer> CoreEnvironment::MakeSpeechRecognizer(
    const std::string& grammar, const std::string& profile, const std::string& registry_root) {
    if (!recognizer_maker_) {
        return nullptr;
    }
    platform::RecognizerSetup setup{grammar, profile, nullptr, -1};
    if (platform::SoundSystem* sound = Sound()) {
        AudioDeviceSettings settings(sound->Devices(), SettingsStore());
        AudioDeviceChoice choice;
        settings.Load(registry_root, choice, false, false);
        setup.devices = &sound->Devices();
        setup.microphone = choice.microphone_index;
    }
    return recognizer_maker_(setup);
}

std::unique_ptr<FileTransferTable> CoreEnvironment::MakeFileTransferTable() {
    return std::make_unique<FileTransferTable>();
}

CoreEnvironment& SystemCoreEnvironment() {
    static CoreEnvironment environment;
    return environment;
}

}  // namespace torvex
