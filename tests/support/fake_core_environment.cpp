#include "tests/support/fake_core_environment.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "foundation/text_helpers.h"

#include "calls/media_manager.h"
#include "commands/command_worker.h"
#include "commands/timer_service.h"
#include "im/spell_checker.h"
#include "net/adapter_info.h"
#include "net/peer_user_agent.h"
#include "net/port_table.h"
#include "net/proxy_user_agent.h"
#include "platform/unique_fd.h"
#include "services/audio_player.h"
#include "services/feed_store.h"
#include "transfer/file_transfer_table.h"

namespace torvex::test {
namespace {

// The key the real agent forms: the first and last eight characters, upper-cased.
std::string KeyOf(const std::string& account_id) {
    if (account_id.size() < 8) {
        throw std::out_of_range("account id shorter than eight characters");
    }
    return ToUpper(account_id.substr(0, 8) + account_id.substr(account_id.size() - 8));
}

// Each double writes its destruction (and the calls worth checking) into the journal.

class RecordedSpellChecker : public SpellChecker {
public:
    explicit RecordedSpellChecker(FakeCoreEnvironment& env) : env_(env) {}
    ~RecordedSpellChecker() override { env_.Record("~spell checker"); }
    bool Open() override { return env_.spell_checker_opens; }
    void Close() override { env_.Record("spell checker close"); }
    bool KeepUserLexiconIn(const std::filesystem::path& file) override {
        env_.Record("spell checker keeps " + file.string());
        return true;
    }

private:
    FakeCoreEnvironment& env_;
};

class RecordedAdapterInfo : public AdapterInfo {
public:
    RecordedAdapterInfo(FakeCoreEnvironment& env, const std::string& local_ip)
        : AdapterInfo(local_ip, env.net), env_(env) {}
    ~RecordedAdapterInfo() override { env_.Record("~adapter info"); }

private:
    FakeCoreEnvironment& env_;
};

// Accepts commands without running them, so that a test can count what was posted.
class IdleWorker : public CommandWorker {
public:
    bool Start() override { return true; }
};

class RecordedTimerService : public TimerService {
public:
    RecordedTimerService(FakeCoreEnvironment& env, CommandWorker* worker)
        : TimerService(worker), env_(env) {}
    ~RecordedTimerService() override { env_.Record("~timer service"); }

private:
    FakeCoreEnvironment& env_;
};

class RecordedMediaManager : public MediaManager {
public:
    explicit RecordedMediaManager(FakeCoreEnvironment& env)
        : MediaManager(nullptr, env.registry), env_(env) {}
    ~RecordedMediaManager() override { env_.Record("~media manager"); }
    bool Init(const std::string&) override {
        env_.Record("media manager init " + LocalIp());
        return true;
    }
    void Shutdown() override {
        env_.Record(GetAudioPlayer() ? "media manager shutdown with player"
                                     : "media manager shutdown");
    }
    void SetNetworkStatus(const std::string& speed) override {
        env_.Record("media manager network status " + speed);
    }

private:
    FakeCoreEnvironment& env_;
};

class RecordedPeerUserAgent : public PeerUserAgent {
public:
    explicit RecordedPeerUserAgent(FakeCoreEnvironment& env) : env_(env) {}
    ~RecordedPeerUserAgent() override { env_.Record("~peer user agent"); }
    void SetAddresses(const std::string& local_ip, int32_t sip_port, const std::string& nat_ip,
                      int32_t nat_port, const std::string& user_name,
                      const std::string& relay_server, const std::string& stun_server) override {
        env_.peer_agent.local_ip = local_ip;
        env_.peer_agent.sip_port = sip_port;
        env_.peer_agent.nat_ip = nat_ip;
        env_.peer_agent.nat_port = nat_port;
        env_.peer_agent.user_name = user_name;
        env_.peer_agent.relay_server = relay_server;
        env_.peer_agent.stun_server = stun_server;
    }
    void SetCommandWorker(CommandWorker* worker) override {
        env_.Record(worker ? "peer user agent worker" : "peer user agent no worker");
    }
    // No SIP transport is opened: the agent's own tests cover it.
    bool Start() override {
        env_.Record("peer user agent start");
        return env_.peer_agent_starts;
    }
    bool Stop() override {
        env_.Record("peer user agent stop");
        return true;
    }
    void SetRelayName(const std::string& name) override { env_.peer_agent.relay_name = name; }
    void SetOwnKey(const std::string& account_id) override {
        env_.peer_keys.push_back("own " + KeyOf(account_id));
    }
    void SetPeerKey(const std::string& login, const std::string& account_id) override {
        if (!account_id.empty()) {
            env_.peer_keys.push_back("peer " + ToUpper(login) + " " + KeyOf(account_id));
        }
    }

private:
    FakeCoreEnvironment& env_;
};

class RecordedProxyUserAgent : public ProxyUserAgent {
public:
    explicit RecordedProxyUserAgent(FakeCoreEnvironment& env) : env_(env) {}
    ~RecordedProxyUserAgent() override { env_.Record("~proxy user agent"); }
    void SetAddresses(const std::string& local_ip, int32_t local_port, const std::string& public_ip,
                      int32_t public_port) override {
        env_.Record("proxy addresses " + local_ip + " " + std::to_string(local_port > 0) + " " +
                    public_ip + " " + std::to_string(public_port));
    }
    bool Start() override {
        env_.Record("proxy start");
        return env_.proxy_agent_starts;
    }
    void Stop() override { env_.Record("proxy stop"); }
    void SetCommandWorker(CommandWorker* worker) override {
        env_.Record(worker ? "proxy worker" : "proxy no worker");
    }
    void SetDisplayName(const std::string& name) override { env_.Record("proxy name " + name); }
    void AddAccount(const std::string& name, const std::string& host, int32_t port,
                    const std::string& user, const std::string& password, uint8_t register_flag,
                    const std::string& domain, const std::string&, uint8_t early_media,
                    const std::string& dial_in) override {
        env_.Record(Format("proxy account %s %s:%d %s %s %d %s %d %s", name.c_str(), host.c_str(),
                           port, user.c_str(), password.c_str(), register_flag, domain.c_str(),
                           early_media, dial_in.c_str()));
    }
    void AddMainAccount(const std::string& name, const std::string& host, int32_t port,
                        const std::string& user, const std::string& password, uint8_t register_flag,
                        const std::string& domain, const std::string&, const std::string& identity,
                        uint8_t early_media, const std::string& dial_in) override {
        env_.Record(Format("proxy main account %s %s:%d %s %s %d %s %s %d %s", name.c_str(),
                           host.c_str(), port, user.c_str(), password.c_str(), register_flag,
                           domain.c_str(), identity.c_str(), early_media, dial_in.c_str()));
    }
    void SetOutboundProxy(const std::string& host, int32_t port) override {
        env_.Record("proxy outbound " + host + ":" + std::to_string(port));
    }

private:
    FakeCoreEnvironment& env_;
};

class RecordedFeedStore : public FeedStore {
public:
    explicit RecordedFeedStore(FakeCoreEnvironment& env) : env_(env) {}
    ~RecordedFeedStore() override { env_.Record("~feed store"); }
    bool RefreshAll() override {
        env_.Record("feed store refresh all");
        return false;
    }

private:
    FakeCoreEnvironment& env_;
};

class RecordedAudioPlayer : public AudioPlayer {
public:
    RecordedAudioPlayer(FakeCoreEnvironment& env, CommandWorker* worker, std::string root)
        : AudioPlayer(worker, std::move(root)), env_(env) {}
    ~RecordedAudioPlayer() override {
        env_.alert1_file = Alert1File();
        env_.Record("~audio player");
    }
    bool Init() override { return env_.audio_player_starts; }
    void Shutdown() override { env_.Record("audio player shutdown"); }

private:
    FakeCoreEnvironment& env_;
};

class RecordedFileTransferTable : public FileTransferTable {
public:
    explicit RecordedFileTransferTable(FakeCoreEnvironment& env) : env_(env) {}
    ~RecordedFileTransferTable() override { env_.Record("~file transfer table"); }

private:
    FakeCoreEnvironment& env_;
};

uint32_t Address(const char* dotted) {
    return inet_addr(dotted);
}

}  // namespace

FakeCoreEnvironment::FakeCoreEnvironment() {
    platform::Adapter adapter;
    adapter.name = "eth0";
    adapter.addresses.push_back({"127.0.0.2", "255.0.0.0"});
    adapter.gateways.push_back("127.0.0.254");
    adapter.dns_servers.push_back("127.0.0.53");
    net.adapters = {adapter};
    net.connected = {"eth0"};
    net.domain = "torvex.test";
    net.host_name = "torvex-test";
    net.hosts = {{"torvex-test", Address("127.0.1.1")}};
}

void FakeCoreEnvironment::Sleep(uint32_t ms) {
    Record("sleep " + std::to_string(ms));
}

bool FakeCoreEnvironment::DetectNat(const std::string& key, const std::string& server_text,
                                    StunResult& result, uint32_t local_port,
                                    const std::string& local_ip, uint16_t server_port,
                                    int held_socket) {
    Record("detect NAT");
    std::this_thread::sleep_for(std::chrono::milliseconds(nat_detection_ms));
    {
        platform::UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(local_port));
        inet_pton(AF_INET, local_ip.c_str(), &where.sin_addr);
        port_free_at_detection.push_back(
            ::bind(probe.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) == 0);
    }
    if (real_nat_detection) {
        const bool found = CoreEnvironment::DetectNat(key, server_text, result, local_port,
                                                      local_ip, server_port, held_socket);
        if (found && nat_type_reported) {
            result.nat_type = *nat_type_reported;
        }
        return found;
    }
    if (nat_answers.empty()) {
        return false;
    }
    std::optional<StunResult> answer = nat_answers.front();
    nat_answers.pop_front();
    if (!answer) {
        return false;
    }
    result = *answer;
    return true;
}

bool FakeCoreEnvironment::RequestPublicAddress(const std::string& url, std::string& answer) {
    Record("public address " + url);
    if (real_public_request) {
        return CoreEnvironment::RequestPublicAddress(url, answer);
    }
    if (!public_address_answer) {
        return false;
    }
    answer = *public_address_answer;
    return true;
}

std::unique_ptr<SpellChecker> FakeCoreEnvironment::MakeSpellChecker() {
    Record("make spell checker");
    return std::make_unique<RecordedSpellChecker>(*this);
}

std::unique_ptr<AdapterInfo> FakeCoreEnvironment::MakeAdapterInfo(const std::string& local_ip) {
    Record("make adapter info " + local_ip);
    return std::make_unique<RecordedAdapterInfo>(*this, local_ip);
}

std::unique_ptr<PortTable> FakeCoreEnvironment::MakePortTable(const std::string& local_ip) {
    Record("make port table " + local_ip);
    return std::make_unique<PortTable>(local_ip);
}

std::unique_ptr<CommandWorker> FakeCoreEnvironment::MakeCommandWorker() {
    Record("make worker");
    if (!worker_runs) {
        return std::make_unique<IdleWorker>();
    }
    return std::make_unique<CommandWorker>();
}

std::unique_ptr<TimerService> FakeCoreEnvironment::MakeTimerService(CommandWorker* worker) {
    Record("make timer service");
    return std::make_unique<RecordedTimerService>(*this, worker);
}

std::unique_ptr<MediaManager> FakeCoreEnvironment::MakeMediaManager() {
    Record("make media manager");
    if (real_media_manager) {
        return CoreEnvironment::MakeMediaManager();
    }
    return std::make_unique<RecordedMediaManager>(*this);
}

std::unique_ptr<PeerUserAgent> FakeCoreEnvironment::MakePeerUserAgent() {
    Record("make peer user agent");
    if (real_peer_agent) {
        return std::make_unique<PeerUserAgent>(
            real_peer_agent_timers,
            real_peer_agent_clock ? real_peer_agent_clock : std::function<int64_t()>(WallClockMs));
    }
    return std::make_unique<RecordedPeerUserAgent>(*this);
}

std::unique_ptr<ProxyUserAgent> FakeCoreEnvironment::MakeProxyUserAgent() {
    Record("make proxy user agent");
    return std::make_unique<RecordedProxyUserAgent>(*this);
}

std::unique_ptr<FeedStore> FakeCoreEnvironment::MakeFeedStore() {
    Record("make feed store");
    if (real_feed_store) {
        return CoreEnvironment::MakeFeedStore();
    }
    return std::make_unique<RecordedFeedStore>(*this);
}

std::unique_ptr<AudioPlayer> FakeCoreEnvironment::MakeAudioPlayer(
    CommandWorker* worker, const std::string& registry_root) {
    Record("make audio player");
    return std::make_unique<RecordedAudioPlayer>(*this, worker, registry_root);
}

std::unique_ptr<FileTransferTable> FakeCoreEnvironment::MakeFileTransferTable() {
    Record("make file transfer table");
    return std::make_unique<RecordedFileTransferTable>(*this);
}

}  // namespace torvex::test
