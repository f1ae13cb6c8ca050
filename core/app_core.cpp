#include "core/app_core.h"

#include <array>
#include <cstdlib>
#include <string>

#include "calls/audio_device_settings.h"
#include "calls/media_manager.h"
#include "calls/text_to_speech.h"
#include "commands/timer_service.h"
#include "core/hosts/address_book_host.h"
#include "core/hosts/call_table_host.h"
#include "core/hosts/chat_desk_host.h"
#include "core/hosts/contact_answers_host.h"
#include "core/hosts/contact_book_host.h"
#include "core/hosts/feed_desk_host.h"
#include "core/hosts/file_transfer_desk_host.h"
#include "core/hosts/im_network_table_host.h"
#include "core/hosts/nat_keep_alive_host.h"
#include "core/hosts/peer_inbox_host.h"
#include "core/hosts/peer_notifier_host.h"
#include "core/hosts/picture_desk_host.h"
#include "core/hosts/provider_desk_host.h"
#include "core/hosts/radio_desk_host.h"
#include "core/hosts/service_client_host.h"
#include "core/hosts/share_desk_host.h"
#include "core/hosts/sound_bank_host.h"
#include "core/hosts/stock_book_host.h"
#include "core/hosts/video_desk_host.h"
#include "core/hosts/video_mail_desk_host.h"
#include "core/hosts/voice_commands_host.h"
#include "core/hosts/voicemail_box_host.h"
#include "core/hosts/weather_desk_host.h"
#include "core/hosts/whiteboard_table_host.h"
#include "core/sign_in_deadline.h"
#include "core/web_answer_table.h"
#include "foundation/date_time.h"
#include "foundation/make_uuid.h"
#include "foundation/reg_value.h"
#include "foundation/text_helpers.h"
#include "foundation/zone_database.h"
#include "im/spell_checker.h"
#include "net/adapter_info.h"
#include "net/network_facts.h"
#include "net/peer_user_agent.h"
#include "net/port_table.h"
#include "net/proxy_user_agent.h"
#include "net/sip_relay.h"
#include "net/stun_nat_detection.h"
#include "platform/log.h"
#include "platform/private_folder.h"
#include "service/http_request_registry.h"
#include "services/audio_player.h"
#include "services/feed_store.h"
#include "transfer/file_transfer_table.h"
#include "transfer/virus_scan_manager.h"

namespace torvex {
namespace {

// Lets a SIP agent's thread wind down after Stop before the agent is freed.
constexpr uint32_t kAgentStopWaitMs = 250;

// Sound volumes assumed when none are saved, in percent.
constexpr int kDefaultSpeakerVolume = 100;
constexpr int kDefaultMicrophoneVolume = 50;

// An address no peer can reach the user at. An empty one counts too: a detection that could not
// run leaves none.
bool IsUnusableAddress(const std::string& address) {
    return address.empty() || StartsWith(address, "0.0.0.0") || StartsWith(address, "127.0.0.1");
}

}  // namespace

AppCore::AppCore() : AppCore(SystemCoreEnvironment()) {}

AppCore::AppCore(CoreEnvironment& environment)
    : environment_(environment),
      contacts_(std::make_unique<ContactBookHost>(*this)),
      program_folder_(environment.ProgramFolder()),
      data_folder_(environment.DataFolder()),
      settings_(environment.SettingsStore()),
      weather_(std::make_unique<WeatherDeskHost>(*this, requests_)),
      notifier_(std::make_unique<PeerNotifierHost>(*this, requests_, peer_user_agent_, voicemails_,
                                                   events_),
                contacts_),
      chat_(std::make_unique<ChatDeskHost>(*this, requests_, peer_user_agent_), contacts_),
      pictures_(std::make_unique<PictureDeskHost>(*this, requests_, service_, own_profile_),
                contacts_),
      inbox_(std::make_unique<PeerInboxHost>(*this, requests_, pictures_, video_), contacts_),
      calls_(std::make_unique<CallTableHost>(
          *this, requests_, CallEngines{media_manager_, port_table_, proxy_user_agent_}, sounds_,
          service_, recorded_calls_folder_, relay_server_)),
      voicemails_(std::make_unique<VoicemailBoxHost>(*this, requests_, sounds_, service_)),
      video_(std::make_unique<VideoDeskHost>(*this, requests_, port_table_), contacts_),
      video_mail_(std::make_unique<VideoMailDeskHost>(*this, requests_, service_)),
      im_networks_(std::make_unique<ImNetworkTableHost>(*this, requests_, sounds_, events_)),
      whiteboards_(std::make_unique<WhiteboardTableHost>(*this, requests_), contacts_),
      desktop_share_(std::make_unique<ShareDeskHost>(*this, requests_, port_table_, environment_),
                     contacts_),
      service_(std::make_unique<ServiceClientHost>(*this, requests_, calls_)),
      provider_desk_(
          std::make_unique<ProviderDeskHost>(*this, requests_, service_, proxy_user_agent_)),
      radio_(std::make_unique<RadioDeskHost>(*this, requests_, sounds_)),
      sounds_(std::make_unique<SoundBankHost>(*this)),
      stock_book_(std::make_unique<StockBookHost>(*this, requests_)),
      feeds_(std::make_unique<FeedDeskHost>(*this, requests_)),
      address_book_(std::make_unique<AddressBookHost>(*this, requests_)),
      transfers_(
          std::make_unique<FileTransferDeskHost>(*this, requests_, port_table_, virus_scanner_),
          contacts_),
      voice_commands_(std::make_unique<VoiceCommandsHost>(*this, requests_, environment_)),
      contact_answers_(std::make_unique<ContactAnswersHost>(*this, requests_, peer_user_agent_,
                                                            notifier_, pictures_, events_),
                       contacts_),
      keep_alive_(std::make_unique<NatKeepAliveHost>(*this, requests_, peer_user_agent_,
                                                     proxy_user_agent_, notifier_),
                  contacts_, calls_) {
    RegisterCommands();
    RegisterAnswerReaders();
}

AppCore::~AppCore() {
    // The worker's handlers run against this object: it runs what is queued and ends before the
    // engines go, so that no handler meets a half-reset core. The engines post to the worker
    // until they are down, so the worker object itself goes only after the reset.
    if (worker_) {
        worker_->Stop(environment_.WorkerStopWaitMs());
    }
    Reset();
    StopCommandWorker();
    WaitForLingeringWorkers();
}

void AppCore::SetVersion(std::string_view text) {
    version_ = text;
    ReplaceAll(version_, ",", ".");
    ReplaceAll(version_, " ", "");
}

void AppCore::SetResultCallback(void* context, ResultCallback::Function function) {
    std::lock_guard lock(result_callback_lock_);
    result_callback_ = {context, function};
}

void AppCore::SetEventSink(void* context, EventSink::Function function) {
    events_.Install(context, function);
}

void AppCore::SaveUserSettings(std::string_view name, std::string_view value) {
    settings_.SetLogin(own_profile_.login_id);
    switch (settings_.SaveUserSettings(name, value)) {
        case SettingFollowUp::kConnectionSpeed: {
            std::lock_guard lock(session_engines_lock_);
            if (media_manager_) {
                media_manager_->SetNetworkStatus(std::string(value));
            }
            break;
        }
        case SettingFollowUp::kWeatherStation:
            RequestWeather();
            break;
        case SettingFollowUp::kNone:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Sign-in

bool AppCore::Initialise(const std::string& login, int32_t& error_code) {
    StartImNetworks();
    provider_desk_.Reset();
    ReadSoundDevices();
    calls_.Start();
    ResetSessionBlock();
    EmptyContactStore();
    CreateDataFolders();
    own_profile_.picture_file.clear();
    ResetVideoSession(0);
    relay_server_ = configuration_.Plain(kConfigRelayServer);
    stun_server_ = configuration_.Plain(kConfigStunServer);
    keep_alive_.Reset();
    OpenSpellChecker();

    own_address_.local_ip.clear();
    own_address_.time_zone = GetTimeZoneText();
    if (!FindLocalAddress()) {
        return false;
    }
    KeepWiredAdapter();
    if (!TakeSipPort()) {
        return false;
    }
    SignInWatch& steps = service_.SignInSteps();
    steps.Enter(SignInStep::kNetwork, "the NAT tests begin");
    const bool nat_detected = DetectNatWithRetries();
    steps.Note(nat_detected
                   ? "the NAT tests ended: NAT type " + std::to_string(own_address_.nat_type)
                   : "the NAT tests ended without a usable mapping; the service is asked "
                     "for the public address");
    if (!nat_detected && !FindPublicAddress()) {
        steps.Note("the service did not give the public address");
        return false;
    }
    if (IsUnusableAddress(own_address_.nat_ip)) {
        error_code = kResultNoPublicAddress;
        return false;
    }
    ClassifyNat();

    if (!StartWorker()) {
        return false;
    }
    requests_.Open(*worker_);
    timer_service_ = environment_.MakeTimerService(worker_.get());
    timer_service_->Start();
    std::unique_ptr<MediaManager> media = environment_.MakeMediaManager();
    media->SetLocalIp(own_address_.local_ip);
    media->Init(registry_root_);
    {
        std::lock_guard lock(session_engines_lock_);
        media_manager_ = std::move(media);
    }
    steps.Enter(SignInStep::kAgent, "the SIP agent starts");
    if (!StartPeerUserAgent(login)) {
        // A session whose agent does not run would drop every message of every contact.
        error_code = kResultNoPeerAgent;
        return false;
    }
    steps.Note("the SIP agent runs on port " + std::to_string(own_address_.local_port));
    session_.nat_detected = nat_detected ? 1 : 0;
    feeds_.Start(environment_.MakeFeedStore());
    // The sound player's first start reads the media framework's plug-ins, which can take long.
    StartAudioPlayer();
    steps.Note("the sound player is ready");
    transfers_.Start(environment_.MakeFileTransferTable());
    return true;
}

void AppCore::ReadSoundDevices() {
    platform::SoundSystem* sound = environment_.Sound();
    if (registry_root_.empty() || !sound) {
        return;
    }
    // Reading the choice with the apply flags hands the saved volumes to the system mixer; the
    // choice itself is not kept.
    AudioDeviceChoice choice;
    choice.speaker_volume = kDefaultSpeakerVolume;
    choice.microphone_volume = kDefaultMicrophoneVolume;
    AudioDeviceSettings(sound->Devices(), environment_.SettingsStore())
        .Load(registry_root_, choice, true, true);
}

void AppCore::CreateDataFolders() {
    // Only the user may look into them. A failure shows up when a feature writes into one.
    platform::MakePrivateFolder(data_folder_);
    for (const char* name : {"cpics", "recordedcalls", "vm", "rngt"}) {
        platform::MakePrivateFolder(data_folder_ + "/" + name);
    }
}

void AppCore::OpenSpellChecker() {
    spell_checker_ = environment_.MakeSpellChecker();
    if (spell_checker_ && !spell_checker_->Open()) {
        spell_checker_->Close();
        spell_checker_.reset();
    }
}

bool AppCore::FindLocalAddress() {
    platform::NetInfo& net = environment_.Net();
    const bool chosen = GetNetworkParameters(own_address_.local_ip, own_address_.dns,
                                             own_address_.gateway, own_address_.domain, net);
    const std::string configured = configuration_.Plain(kConfigLocalAddress);
    if (!configured.empty() && !IsUnusableAddress(configured)) {
        own_address_.local_ip = configured;
        return true;
    }
    if (!chosen) {
        return false;
    }
    if (IsUnusableAddress(own_address_.local_ip)) {
        return GetLocalHostAddress(own_address_.local_ip, net);
    }
    return true;
}

void AppCore::KeepWiredAdapter() {
    // The network check watches the adapter only when its medium reports a connection now; one
    // that reports none (wireless, or unknown) would end every session at once.
    adapter_info_ = environment_.MakeAdapterInfo(own_address_.local_ip);
    adapter_info_->Load();
    if (!adapter_info_->IsConnected()) {
        adapter_info_.reset();
    }
}

bool AppCore::TakeSipPort() {
    port_table_ = environment_.MakePortTable(own_address_.local_ip);
    const int port = port_table_->OpenUdpPortBeforeAFreeOne();
    if (port < 0) {
        LogLine("sign-in: no UDP port can be opened on the local address");
        return false;
    }
    // The table keeps the port bound until the peer user agent takes its socket: nobody else
    // can take the port meanwhile.
    own_address_.local_port = static_cast<uint32_t>(port);
    return true;
}

bool AppCore::DetectNatWithRetries() {
    StunResult nat;
    for (int attempt = 0; attempt < kNatAttempts; ++attempt) {
        const bool ran = environment_.DetectNat(
            configuration_.Key(), configuration_.Enciphered(kConfigStunServer), nat,
            own_address_.local_port, own_address_.local_ip, kStunDefaultPort,
            port_table_->SocketOf(static_cast<int>(own_address_.local_port)));
        own_address_.nat_ip = nat.mapped_address;
        own_address_.nat_type = nat.nat_type;
        own_address_.nat_port = nat.mapped_port;
        own_address_.hairpin = nat.hairpin ? 1 : 0;
        own_address_.preserve_port = nat.preserve_port ? 1 : 0;
        if (ran && !IsUnusableAddress(nat.mapped_address) &&
            nat.nat_type <= NAT_SYMMETRIC_FIREWALL) {
            // No NAT, but test II unanswered: a firewall that lets answers in is as good as open.
            if (nat.mapped_address == own_address_.local_ip &&
                nat.nat_type == NAT_SYMMETRIC_FIREWALL) {
                own_address_.nat_type = NAT_OPEN;
            }
            return true;
        }
        environment_.Sleep(kNatRetryWaitMs);
    }
    return false;
}

bool AppCore::FindPublicAddress() {
    // The detection's type and flags stay as the last attempt left them.
    const std::string url =
        configuration_.Plain(kConfigServiceAddress) + configuration_.Plain(kConfigPublicIpPath);
    std::string answer;
    if (!environment_.RequestPublicAddress(url, answer)) {
        return false;
    }
    if (!ParsePublicIpResponse(answer, own_address_.nat_ip)) {
        return false;
    }
    own_address_.nat_port = static_cast<int32_t>(own_address_.local_port);
    return true;
}

void AppCore::ClassifyNat() {
    // A full cone that does not keep the port behaves like a port-restricted NAT to peers.
    if (own_address_.nat_type == NAT_FULL_CONE && own_address_.preserve_port == 0) {
        own_address_.nat_type = NAT_PORT_RESTRICTED;
    }
    keep_alive_.SetRestrictive(own_address_.nat_type > NAT_FULL_CONE);
}

bool AppCore::StartWorker() {
    // A worker left from the last session would otherwise be freed under its own handlers.
    if (worker_) {
        StopCommandWorker();
    }
    worker_ = environment_.MakeCommandWorker();
    dispatcher_context_ = this;
    dispatcher_function_ = &AppCore::DispatchToCore;
    worker_->SetDispatcher(dispatcher_context_, dispatcher_function_);
    return worker_->Start();
}

bool AppCore::StartPeerUserAgent(const std::string& login) {
    peer_user_agent_ = environment_.MakePeerUserAgent();
    peer_user_agent_->SetAddresses(
        own_address_.local_ip, static_cast<int32_t>(own_address_.local_port), own_address_.nat_ip,
        own_address_.nat_port, ToUpper(login), relay_server_, stun_server_);
    peer_user_agent_->SetRelayKey(RelayKey());
    peer_user_agent_->HandOverSocket(
        port_table_->Release(static_cast<int>(own_address_.local_port)));
    peer_user_agent_->SetCommandWorker(worker_.get());
    if (!peer_user_agent_->Start()) {
        LogLine("sign-in: the SIP agent cannot start on port " +
                std::to_string(own_address_.local_port));
        return false;
    }
    char uuid[UuidGenerator::kTextSize];
    MakeUuid(uuid);
    peer_user_agent_->SetRelayName(ToUpper(uuid));
    return true;
}

// The STUN server text may carry ":port"; what leaves for it goes to the standard STUN port.
std::string AppCore::StunHost() const {
    return stun_server_.substr(0, stun_server_.find(':'));
}

std::string AppCore::RelayKey() const {
    if (!registry_root_.empty()) {
        std::string key = RegValue(registry_root_ + "\\" + std::string(kRelayKeySetting),
                                   environment_.SettingsStore())
                              .ReadString();
        if (!key.empty()) {
            return key;
        }
    }
    return std::string(kDefaultRelayKey);
}

void AppCore::StartAudioPlayer() {
    sounds_.StartPlayer(environment_.MakeAudioPlayer(worker_.get(), registry_root_),
                        program_folder_ + "/busy.wav");
    if (media_manager_) {
        media_manager_->SetAudioPlayer(sounds_.Player());
    }
}

// ---------------------------------------------------------------------------------------------
// Sign-out

void AppCore::Reset() {
    StopImNetworks();
    service_.Reset();
    provider_desk_.Reset();

    desktop_share_.Reset();
    DestroyVoiceCommands();

    own_presence_ = 0;
    ResetSessionBlock();

    {
        std::lock_guard lock(session_engines_lock_);
        timer_service_.reset();
    }
    radio_.Reset();
    transfers_.Reset();
    ResetVideoSession(0);
    feeds_.Reset();
    notifier_.Reset();

    StopVoicemailRecording();
    // The call flags, numbers, report ids, media-relay ports and call log.
    calls_.Reset();
    voicemails_.Reset();

    if (spell_checker_) {
        spell_checker_->Close();
        spell_checker_.reset();
    }
    ClearSessionMaps();
    voice_commands_.ReleaseSpeech();
    stock_book_.Reset();
    StopAudioPlayer();
    StopProxyUserAgent();

    ResetWeather();
    std::unique_ptr<MediaManager> media;
    {
        std::lock_guard lock(session_engines_lock_);
        adapter_info_.reset();
        media.swap(media_manager_);
    }
    // Ended outside the lock: its engines take a while to stop.
    if (media) {
        media->Shutdown();
        media.reset();
    }
    EndAllCalls();
    StopPeerUserAgent();
    EmptyContactStore();

    if (port_table_) {
        port_table_->CloseAll();
        port_table_.reset();
    }
    keep_alive_.Reset();
    requests_.Close();
}

void AppCore::ClearSessionMaps() {
    address_book_.Reset();
    whiteboards_.Reset();
}

void AppCore::StopAudioPlayer() {
    if (media_manager_) {
        media_manager_->SetAudioPlayer(nullptr);
    }
    sounds_.Reset();
}

void AppCore::StopProxyUserAgent() {
    if (!proxy_user_agent_) {
        return;
    }
    proxy_user_agent_->Stop();
    environment_.Sleep(kAgentStopWaitMs);
    proxy_user_agent_.reset();
}

void AppCore::StopPeerUserAgent() {
    if (!peer_user_agent_) {
        return;
    }
    peer_user_agent_->SetCommandWorker(nullptr);
    peer_user_agent_->Stop();
    environment_.Sleep(kAgentStopWaitMs);
    peer_user_agent_.reset();
}

void AppCore::EmptyContactStore() {
    contacts_.Clear();
}

// ---------------------------------------------------------------------------------------------
// The worker

void AppCore::DispatchToCore(void* context, std::unique_ptr<CoreCommand> command) {
    static_cast<AppCore*>(context)->DispatchCommand(std::move(command));
}

void AppCore::StopCommandWorker() {
    // No request may outlive the worker it answers to.
    requests_.Close();
    dispatcher_context_ = nullptr;
    dispatcher_function_ = nullptr;
    if (!worker_) {
        return;
    }
    if (worker_->Stop(environment_.WorkerStopWaitMs())) {
        worker_.reset();
        return;
    }
    // A handler is still running. Freeing the worker would free the queue under it, so the
    // worker is set aside: nothing more is dispatched, and its thread ends when the handler
    // returns. The core waits for it before it goes itself.
    worker_->SetDispatcher(nullptr, nullptr);
    LogLine("the command worker did not stop in time and is left to end on its own");
    lingering_workers_.push_back(std::move(worker_));
}

void AppCore::WaitForLingeringWorkers() {
    for (std::unique_ptr<CommandWorker>& worker : lingering_workers_) {
        if (!worker->Join(environment_.HandlerWaitAtEndMs())) {
            // The handler would run on in a freed core; ending here is the lesser harm.
            LogLine("a command handler still runs as the program ends; the process ends now");
            std::_Exit(EXIT_FAILURE);
        }
    }
    lingering_workers_.clear();
}

// ---------------------------------------------------------------------------------------------
// Reports

// The call is made under the lock, so that removing the callback waits for it: the user
// interface may be gone as soon as the removal returns.
void AppCore::ReportResult(bool ok, int32_t code, int32_t request_type) const {
    std::lock_guard lock(result_callback_lock_);
    if (result_callback_.IsInstalled()) {
        result_callback_.function(result_callback_.context, ok ? 1 : 0, code, request_type);
    }
}

// The event is built outside the event-sink lock, because building may take the contact lock,
// which comes first; the sink can be removed meanwhile, so it is looked at again.
void AppCore::DeliverEvent(const std::function<std::unique_ptr<CoreEvent>()>& build) {
    events_.Deliver(build);
}

// ---------------------------------------------------------------------------------------------
// The own profile

void AppCore::UpdateOwnProfile(std::string email, std::string first_name, std::string last_name,
                               std::string display_name, uint16_t gender, int32_t picture_id) {
    own_profile_.email = std::move(email);
    own_profile_.first_name = std::move(first_name);
    own_profile_.last_name = std::move(last_name);
    own_profile_.display_name = std::move(display_name);
    own_profile_.gender = static_cast<int16_t>(gender);
    own_profile_.picture_id = picture_id;
    NotifyProfileChange();
}

std::string AppCore::GetTimeZoneText() const {
    const TimeZoneRule rule = LocalZoneRule(GetLocalTime().year);
    return Format("%d.%d", rule.bias, rule.daylight_bias);
}

}  // namespace torvex
