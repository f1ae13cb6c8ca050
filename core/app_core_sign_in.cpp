// Signing in: the sign-in request, the readers of every web answer, and the start of the
// session once the service has accepted the sign-in.

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "calls/media_manager.h"
#include "commands/registration_timer_command.h"
#include "commands/timer_service.h"
#include "core/app_core.h"
#include "core/web_answer_table.h"
#include "foundation/make_uuid.h"
#include "foundation/md5.h"
#include "foundation/reg_value.h"
#include "foundation/text_helpers.h"
#include "im/spell_checker.h"
#include "net/port_table.h"
#include "net/proxy_user_agent.h"
#include "net/stun_nat_detection.h"
#include "platform/link_speed.h"
#include "platform/private_folder.h"
#include "service/form_body.h"
#include "service/http_request.h"
#include "service/http_request_registry.h"
#include "service/web_operations.h"
#include "transfer/file_transfer_documents.h"
#include "transfer/virus_scan_manager.h"

namespace torvex {
namespace {

constexpr size_t kDigestedPasswordMax = 16;
constexpr int32_t kPresenceOnline = 1;
constexpr int32_t kPresenceHidden = 4;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The sign-in request

std::string AppCore::SignInPassword(const std::string& password) {
    if (password.size() > kDigestedPasswordMax) {
        return password;
    }
    std::string digest;
    Md5Hex(password, digest);
    return digest;
}

std::string AppCore::SignInForm(const std::string& login,
                                const std::string& password_to_send) const {
    const AddressProfile& own = own_address_;
    return FormBody()
        .Add("login", login)
        .Add("pwd", password_to_send)
        .Add("ip", own.local_ip)
        .Add("port", static_cast<int32_t>(own.local_port))
        .Add("timezone", own.time_zone)
        .Add("hidden", own_profile_.hidden != 0 ? "true" : "false")
        .Add("dns", own.dns)
        .Add("gateway", own.gateway)
        .Add("domain", own.domain)
        .Add("natip", own.nat_ip)
        .Add("nattype", own.nat_type)
        .Add("natport", own.nat_port)
        .Add("machinetype", 1)
        .Add("hairpin", own.hairpin != 0 ? 1 : 0)
        .Add("preserveport", own.preserve_port != 0 ? 1 : 0)
        .Add("version", version_)
        // Added: this copy seals what it sends its contacts (net/peer_seal.h).
        .Add("seals", 1)
        .Text();
}

void AppCore::SignIn(const std::string& login, const std::string& password, bool hidden) {
    SignInWatch& steps = service_.SignInSteps();
    steps.Begin(environment_.SignInDeadlineMs());
    own_profile_.hidden = hidden ? 1 : 0;
    int32_t result_code = kResultNeverStarted;
    if (Initialise(login, result_code)) {
        const std::string to_send = SignInPassword(password);
        if (!settings_.Slot(SettingSlot::kLastLogin).empty()) {
            SaveUserSettings("AUTOL", to_send);
        }
        WebRequestSpec spec;
        spec.type = WEB_SIGNIN;
        spec.url = configuration_.Plain(kConfigServiceAddress) + configuration_.Plain("signin");
        spec.body = SignInForm(login, to_send);
        if (!steps.Send()) {
            // Given up at its deadline, which the user has been told of: what it built goes.
            Reset();
            return;
        }
        if (requests_.Start(std::move(spec))) {
            return;
        }
        steps.Note("the sign-in request could not be started");
    }
    // Without anyone to tell, the core is left as the failure left it.
    {
        std::lock_guard lock(result_callback_lock_);
        if (!result_callback_.IsInstalled()) {
            return;
        }
    }
    // The deadline may have told the user already.
    const bool tell = steps.End();
    Reset();
    if (tell) {
        ReportResult(false, result_code, WEB_SIGNIN);
    }
}

// ---------------------------------------------------------------------------------------------
// Answer readers

void AppCore::RegisterAnswerReaders() {
    WebAnswerTable& answers = service_.Answers();
    // An accepted sign-in starts the session before it is reported.
    answers.Register(WEB_SIGNIN, [this](const WebAnswer& answer, int32_t& result_code) {
        SignInWatch& steps = service_.SignInSteps();
        const bool accepted = ParseSignInResponse(answer.text, result_code);
        steps.Note("the service answered: " + std::string(accepted ? "accepted" : "refused") +
                   ", code " + std::to_string(result_code));
        if (accepted) {
            RunSignInFollowUp();
            steps.Note("the session has started");
        }
        return accepted;
    });
    RegisterServiceAnswerReaders(answers);
    RegisterFeedAnswerReaders(answers, *this);
    provider_lines_.RegisterAnswers(answers);
    RegisterMessageAnswerReaders(answers, *this);
    RegisterContentAnswerReaders(answers, *this);
    RegisterContactAnswerReaders(answers, *this);
    contact_answers_.RegisterAnswers(answers);
    RegisterPictureAnswerReaders(answers, *this);
    RegisterWeatherAnswerReaders(answers, *this);
}

void AppCore::RunSignInFollowUp() {
    std::string key;
    HashName(own_profile_.login_id, key);
    recorded_calls_folder_ = data_folder_ + "/recordedcalls/" + key + "/";
    platform::MakePrivateFolder(recorded_calls_folder_);
    voicemail_folder_ = data_folder_ + "/vm/" + key + "/";
    platform::MakePrivateFolder(voicemail_folder_);
    // The words the user taught the spelling check are the user's, from session to session.
    const std::string spelling_folder = data_folder_ + "/spelling/" + key;
    if (spell_checker_ && platform::MakePrivateFolder(spelling_folder)) {
        spell_checker_->KeepUserLexiconIn(spelling_folder + "/userdic.tlx");
    }
    environment_.Note("user folders");

    own_presence_ = own_profile_.hidden != 0 ? kPresenceHidden : kPresenceOnline;
    ArmTimer(kTimerNetDetect, kNetDetectPeriodMs);
    environment_.Note("presence and network check");
    StartProxyUserAgent();
    StartFirewallTimer();
    StartAfterSignIn();
    PostImAutoSignIn();
    RequestStationList();
    StartWeather();
    StartStocksTimer();
    StartRssTimer();
    LoadRingTones();
    RequestBalance();
    StartVoiceCommands();
    environment_.Note("content and features");
    if (proxy_user_agent_ && worker_) {
        worker_->Post(std::make_unique<RegistrationTimerCommand>(1));
        environment_.Note("registration timer");
    }
}

// ---------------------------------------------------------------------------------------------
// The session start

void AppCore::StartAfterSignIn() {
    // The engine takes the signatures as they are before the update that this start may begin.
    virus_scanner_ = std::make_unique<VirusScanManager>(worker_.get(), SignatureFolder(),
                                                        SystemSignatureFolder());
    virus_scanner_->StartLoading();
    UpdateVirusSignatures();
    InitUserSettings();
    if (worker_) {
        worker_->Post(std::make_unique<CoreCommand>(CMD_CREATE_SPEECH));
    }
    environment_.Note("session start");
}

std::string AppCore::DefaultUserSetting(const UserSetting& setting) const {
    if (std::string_view(setting.name) == "ICOS") {
        return ConnectionSettingForLink(platform::LinkSpeedMbps(own_address_.local_ip));
    }
    return setting.default_value;
}

void AppCore::InitUserSettings() {
    settings_.SetLogin(own_profile_.login_id);
    const std::string user_key = settings_.UserKeyPath();
    platform::Registry& store = environment_.SettingsStore();
    for (const UserSetting& setting : kUserSettings) {
        RegValue value(user_key + "\\" + setting.name, store);
        if (!value.Exists()) {
            value.WriteText(DefaultUserSetting(setting));
        }
        const std::string text = value.ReadString();
        if (setting.slot) {
            settings_.SetSlot(*setting.slot, text);
        } else {
            // "IDND", the one without a slot: calls are refused while it is not "0".
            calls_.SetBusy(text != "0");
        }
    }
    ReceivedFilesFolder();
    if (media_manager_) {
        media_manager_->SetNetworkStatus(settings_.Slot(SettingSlot::kConnectionSpeed));
    }
}

void AppCore::GetUserKeyName(std::string& key) const {
    HashName(own_profile_.login_id, key);
}

void AppCore::LoadImCredentials(std::string_view code, std::string& name, std::string& password) {
    name.clear();
    password.clear();
    settings_.SetLogin(own_profile_.login_id);
    const std::string stored =
        RegValue(settings_.UserKeyPath() + "\\" + std::string(code), environment_.SettingsStore())
            .ReadString();
    if (stored.empty()) {
        return;
    }
    const std::string text = Base64Decode(settings_.Decipher(stored));
    std::list<std::string> pieces;
    SplitStringToList(pieces, text.c_str(), '|');
    auto piece = pieces.begin();
    if (piece != pieces.end()) {
        name = *piece++;
    }
    if (piece != pieces.end()) {
        password = *piece;
    }
}

void AppCore::StartProxyUserAgent() {
    if (session_.nat_detected == 0) {
        return;
    }
    // With providers offered the agent runs without an account too, so that an account the user
    // adds during the session registers at once.
    if (const ContactBook::Reader contacts = contacts_.Read();
        contacts.Store().provider_accounts.empty() && contacts.Store().provider_types.empty() &&
        session_.pstn_account == 0) {
        return;
    }
    AddressProfile address;
    address.local_ip = own_address_.local_ip;
    // The port stays bound from here until the agent takes its socket, so that nobody else can
    // take it between the NAT detection and the agent's start.
    platform::UniqueFd held_socket;
    if (port_table_) {
        const int port = port_table_->OpenUdpPortBeforeAFreeOne();
        if (port > 0) {
            address.local_port = static_cast<uint32_t>(port);
            held_socket = port_table_->Release(port);
        }
    }
    if (session_.stun_ip.empty()) {
        session_.stun_ip = configuration_.Plain(kConfigStunServer);
        session_.stun_port = -1;
    }
    StunResult nat;
    const uint16_t stun_port = session_.stun_port == -1 || session_.stun_port <= 0
                                   ? kStunDefaultPort
                                   : static_cast<uint16_t>(session_.stun_port);
    SignInWatch& steps = service_.SignInSteps();
    steps.Note("the provider's NAT tests begin");
    environment_.DetectNat("", session_.stun_ip, nat, address.local_port, address.local_ip,
                           stun_port, held_socket.get());
    steps.Note("the provider's NAT tests ended: NAT type " + std::to_string(nat.nat_type));
    address.nat_ip = nat.mapped_address.empty() || nat.mapped_address == "0.0.0.0"
                         ? own_address_.local_ip
                         : nat.mapped_address;
    address.nat_type = nat.nat_type;
    address.nat_port = nat.mapped_port;
    address.hairpin = nat.hairpin ? 1 : 0;
    address.preserve_port = nat.preserve_port ? 1 : 0;
    provider_desk_.SetProviderAddress(address);

    proxy_user_agent_ = environment_.MakeProxyUserAgent();
    char uuid[UuidGenerator::kTextSize];
    MakeUuid(uuid);
    proxy_user_agent_->SetAddresses(address.local_ip, static_cast<int32_t>(address.local_port),
                                    address.nat_ip, address.nat_port);
    proxy_user_agent_->SetInstanceId(uuid);
    proxy_user_agent_->HandOverSocket(std::move(held_socket));
    if (!proxy_user_agent_->Start()) {
        steps.Note("the provider's SIP agent could not start");
        proxy_user_agent_->Stop();
        proxy_user_agent_.reset();
        return;
    }
    steps.Note("the provider's SIP agent runs on port " + std::to_string(address.local_port));
    proxy_user_agent_->SetCommandWorker(worker_.get());
    proxy_user_agent_->SetDisplayName(own_profile_.first_name + " " + own_profile_.last_name);
    if (const ContactBook::Reader contacts = contacts_.Read();
        contacts.Store().provider_accounts.size() == 1) {
        const ProviderAccount& account = *contacts.Store().provider_accounts.front();
        if (const ProviderEntry* provider = contacts.FindProviderEntry(account)) {
            proxy_user_agent_->AddAccount(account.pid, provider->server_host, provider->server_port,
                                          account.user_name, account.password,
                                          account.connect_at_sign_in, provider->domain,
                                          provider->spare, 0, "");
        }
    }
    if (session_.pstn_account != 0) {
        const std::string user = ToLower(session_.usr);
        if (session_.sip_id.empty()) {
            proxy_user_agent_->AddAccount("PSTN", session_.ip, session_.port, user, session_.pwd,
                                          session_.ar, session_.domain, "", 1, session_.dial_in);
        } else {
            proxy_user_agent_->AddMainAccount("PSTN", session_.ip, session_.port, user,
                                              session_.pwd, session_.ar, session_.domain, "",
                                              session_.sip_id, 1, session_.dial_in);
        }
        if (!session_.oip.empty() && session_.oprt > 0) {
            proxy_user_agent_->SetOutboundProxy(session_.oip, session_.oprt);
        }
    }
    environment_.Note("provider agent");
}

// The network check may stop its timer from the user-interface thread meanwhile.
void AppCore::ArmTimer(const char* name, uint32_t period_ms) {
    std::lock_guard lock(session_engines_lock_);
    if (timer_service_) {
        timer_service_->AddTimer(name, 0, period_ms);
    }
}

void AppCore::StartFirewallTimer() {
    ArmTimer(kTimerFirewall, kFirewallPeriodMs);
}

void AppCore::StartRssTimer() {
    ArmTimer(kTimerRss, kRssPeriodMs);
}

}  // namespace torvex
