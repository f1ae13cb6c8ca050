#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core_environment.h"
#include "net/sip_timers.h"
#include "platform/file_registry.h"
#include "platform/headless/scripted_net_info.h"
#include "tests/support/temp_folder.h"

namespace torvex::test {

// An environment for AppCore that signs in without the outside world: the network facts are
// scripted (one connected adapter "eth0" at 127.0.0.2 and the host "torvex-test" at 127.0.1.1),
// NAT detection and the public-address request give what the test queues, waits return at once,
// and the program folder is a fresh temporary folder removed with the environment, with the data
// folder "data" inside it.
//
// The journal records, in order, the waits, the detections and requests, and the creation and
// destruction of every engine the core builds ("make worker", "~feed store", "sleep 5000" ...).
class FakeCoreEnvironment : public CoreEnvironment {
public:
    FakeCoreEnvironment();

private:
    // First, so that the settings store below can live in it.
    testing::TempFolder folder_;

public:
    platform::ScriptedNetInfo net;

    // One answer per detection, taken from the front; nullopt or none left: the detection
    // could not run. With real_nat_detection the STUN client runs instead.
    std::deque<std::optional<StunResult>> nat_answers;
    bool real_nat_detection = false;
    // Whether anybody could have bound the detection's port on its address as it began, for each
    // detection in order.
    std::vector<bool> port_free_at_detection;
    // With real_nat_detection: the NAT type reported in place of the one found, the mapping
    // staying as found (a loopback copy that acts as if behind such a NAT).
    std::optional<int32_t> nat_type_reported;
    // How long each detection takes, as a slow network makes the tests take.
    uint32_t nat_detection_ms = 0;

    // The public-address answer; nullopt: the request cannot be made. With real_public_request
    // the request goes out through the web client instead.
    std::optional<std::string> public_address_answer;
    bool real_public_request = false;

    // How the engines behave.
    bool spell_checker_opens = true;
    bool audio_player_starts = true;
    bool worker_runs = true;       // false: commands stay queued for the test to count
    bool real_peer_agent = false;  // the SIP agent itself, on the SIP port
    // The real agent's transaction timers and clock (none: this machine's): tests shorten the one
    // and move the other.
    SipTimers real_peer_agent_timers{};
    std::function<int64_t()> real_peer_agent_clock;
    bool peer_agent_starts = true;
    bool real_feed_store = false;  // the store fetches and refreshes for real
    // The media manager over the environment's sound system, as the program makes it.
    bool real_media_manager = false;
    uint32_t worker_stop_wait_ms = 5000;
    uint32_t sign_in_deadline_ms = kSignInDeadlineMs;

    // Read once the threads that record have ended.
    std::vector<std::string> journal;

    // The settings store, in the temporary folder.
    platform::FileRegistry registry{folder_.Path() / "registry"};

    // What the core gave the peer user agent.
    struct PeerAgentSetup {
        std::string local_ip;
        int32_t sip_port = 0;
        std::string nat_ip;
        int32_t nat_port = 0;
        std::string user_name;
        std::string relay_server;
        std::string stun_server;
        std::string relay_name;
    } peer_agent;

    // The relay keys the recorded peer agent was given: "own KEY" and "peer LOGIN KEY", keyed
    // as the real agent keys them (a short account id throws).
    std::vector<std::string> peer_keys;
    bool proxy_agent_starts = true;

    // The busy-signal file the core gave the audio player.
    std::string alert1_file;

    const std::filesystem::path& folder() const { return folder_.Path(); }

    platform::NetInfo& Net() override { return net; }
    std::string ProgramFolder() override { return folder_.Path().string(); }
    std::string DataFolder() override { return (folder_.Path() / "data").string(); }
    platform::Registry& SettingsStore() override { return registry; }
    void Sleep(uint32_t ms) override;
    uint32_t WorkerStopWaitMs() override { return worker_stop_wait_ms; }
    uint32_t SignInDeadlineMs() override { return sign_in_deadline_ms; }
    bool DetectNat(const std::string& key, const std::string& server_text, StunResult& result,
                   uint32_t local_port, const std::string& local_ip, uint16_t server_port,
                   int held_socket) override;
    bool RequestPublicAddress(const std::string& url, std::string& answer) override;

    std::unique_ptr<SpellChecker> MakeSpellChecker() override;
    std::unique_ptr<AdapterInfo> MakeAdapterInfo(const std::string& local_ip) override;
    std::unique_ptr<PortTable> MakePortTable(const std::string& local_ip) override;
    std::unique_ptr<CommandWorker> MakeCommandWorker() override;
    std::unique_ptr<TimerService> MakeTimerService(CommandWorker* worker) override;
    std::unique_ptr<MediaManager> MakeMediaManager() override;
    std::unique_ptr<PeerUserAgent> MakePeerUserAgent() override;
    std::unique_ptr<ProxyUserAgent> MakeProxyUserAgent() override;
    void Note(std::string_view step) override { Record("step " + std::string(step)); }
    std::unique_ptr<FeedStore> MakeFeedStore() override;
    std::unique_ptr<AudioPlayer> MakeAudioPlayer(CommandWorker* worker,
                                                 const std::string& registry_root) override;
    std::unique_ptr<FileTransferTable> MakeFileTransferTable() override;

    // Any thread: the worker's reset and the user interface's calls record side by side.
    void Record(std::string entry) {
        std::lock_guard lock(journal_lock_);
        journal.push_back(std::move(entry));
    }

private:
    std::mutex journal_lock_;
};

}  // namespace torvex::test
