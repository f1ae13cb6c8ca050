// Measures calls between users as the call code makes them: pairs of call tables, each side with
// its own media manager and voice engine over file devices, exchange their call messages in
// process, so that placing, answering and connecting run as in the program. Beside them, their
// floor: as many pairs of bare voice engines over the same file devices, connected directly. The
// two take turns round by round; each round prints the mouth-to-ear delay of the first call (a
// tone burst every second; a burst not heard within half a second counts as missed, not as a
// longer delay) and the processor time of the simultaneous calls, and the summary the worst delay
// of all rounds and what the call code adds over the engine. With --stress it runs
// `stress-ng --cpu 1` on the processors it was given meanwhile: under `taskset -c N` that is ten
// calls on one loaded core. With --no-floor only the calls through the call code run, each round
// one run of its own. Not run by the tests.
//
//   torvex_calls_benchmark [--calls 10] [--seconds 10] [--rounds 1] [--stress] [--no-floor]
//
// Targets: delay under 80 ms (150 ms on a loaded core); ten calls within one core.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calls/call_table.h"
#include "calls/media_manager.h"
#include "net/peer_uat.h"
#include "net/port_table.h"
#include "platform/file_registry.h"
#include "platform/headless/file_sound_device.h"
#include "presence/peer_document.h"
#include "tests/support/tape_sound_system.h"
#include "tests/support/tone_measure.h"
#include "tools/voice_measure.h"

namespace torvex::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The delay no burst may reach on a loaded core.
constexpr double kLoadedTargetMs = 150;

struct Message {
    CallTable* to;
    std::string sender_cid;
    std::string body;
};

// The call messages between the users, handed over on the main thread.
class Mailbox {
public:
    void Send(Message message) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(message));
    }
    // Hands every queued message to its table; false when none was queued.
    bool Deliver() {
        std::deque<Message> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(queue_);
        }
        for (const Message& message : taken) {
            std::vector<PeerElement> families;
            if (!ReadPeerDocument(message.body, families) || families.empty()) {
                continue;
            }
            const PeerElement& family = families.front();
            const std::string& key = family.Field("Key");
            const std::string media = family.Field("SDP_IP") + ":" + family.Field("SDP_PORT") +
                                      ":" + (family.Field("CODEC") == "iLBC" ? "0" : "1");
            if (family.name == "INVITE_CALL") {
                message.to->OnInvite(message.sender_cid, family.Field("WHO"), key, media, "");
            } else if (family.name == "ANSWER_CALL") {
                message.to->OnAnswered(message.sender_cid, key, media);
            } else if (family.name == "END_CALL") {
                message.to->OnEnded(message.sender_cid, key);
            } else {
                message.to->OnRejected(message.sender_cid, key);
            }
        }
        return !taken.empty();
    }

private:
    std::mutex mutex_;
    std::deque<Message> queue_;
};

// What one user's call table asks of its hub: its media, and one contact, its partner.
class UserHost : public CallTable::Host {
public:
    UserHost(Mailbox& post, const std::filesystem::path& folder, int number)
        : post_(post), registry_(folder / ("registry" + std::to_string(number))) {
        profile_.login_id = "user" + std::to_string(number);
        profile_.aid = "A" + std::to_string(100000 + number) + "-0000-0000-0000-000000000000";
        address_.local_ip = "127.77.43." + std::to_string(number + 10);
        address_.nat_ip = address_.local_ip;
        address_.nat_type = 1;
        address_.preserve_port = 1;
        ports_ = std::make_unique<PortTable>(address_.local_ip);
        media_.SetLocalIp(address_.local_ip);
        media_.Init("");
    }
    ~UserHost() override { media_.Shutdown(); }

    void Knows(const UserHost& partner, CallTable& partner_table) {
        partner_ = &partner;
        partner_table_ = &partner_table;
        contact_.login_id = partner.profile_.login_id;
        contact_.cid = "cid-" + partner.profile_.login_id;
        contact_.aid = partner.profile_.aid;
        contact_.nat_ip = partner.address_.nat_ip;
        contact_.presence = 1;
        contact_.first_name = "Partner";
    }

    std::shared_ptr<platform::SoundTape> Tape() const { return sound_.tape; }
    int Connected() const {
        std::lock_guard lock(mutex_);
        return connected_;
    }

    MediaManager* Media() const override { return const_cast<MediaManager*>(&media_); }
    const AccountProfile& OwnProfile() const override { return profile_; }
    const AddressProfile& OwnAddress() const override { return address_; }
    std::string Setting(SettingSlot /*slot*/) const override { return "0"; }
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool) override {
        return cid == contact_.cid ? std::make_unique<ContactRecord>(contact_) : nullptr;
    }
    std::unique_ptr<ContactRecord> CopyContactByLogin(std::string_view login) override {
        return login == contact_.login_id ? std::make_unique<ContactRecord>(contact_) : nullptr;
    }
    int32_t ChoosePeerPath(const ContactRecord& /*contact*/) const override {
        return PEER_PATH_PUBLIC;
    }
    PortTable* Ports() override { return ports_.get(); }
    std::optional<PublicMapping> MapPublicPort(const std::string&, int32_t) override {
        return std::nullopt;
    }
    std::unique_ptr<MediaRelayEndpoint> MakeMediaRelay(uint8_t /*mode*/) override {
        return nullptr;
    }
    std::string MediaRelayHost() const override { return {}; }
    bool QueueCallMessage(const std::string& /*cid*/, std::string body) override {
        post_.Send({partner_table_, partner_->contact_.cid, std::move(body)});
        return true;
    }
    void Deliver(std::unique_ptr<CoreEvent> event) override {
        std::lock_guard lock(mutex_);
        if (event->GetType() == CEV_CALLCONNECTED) {
            ++connected_;
        }
    }
    bool Post(std::unique_ptr<CoreCommand> /*command*/) override { return false; }
    void ReportResult(bool /*ok*/, int32_t /*code*/, int32_t /*request_type*/) const override {}
    ServiceSession SessionIds() const override { return {}; }
    bool StartRequest(WebRequestSpec /*spec*/) override { return false; }
    bool StartCallLogRequest(WebRequestType, std::string) override { return false; }
    void ReportUsageMinutes(int32_t /*minutes*/) override {}
    void PlayRingBack() override {}
    void PlayContactRingTone(const std::string& /*login*/) override {}
    void StopCallAlerts() override {}
    AudioPlayer* Player() override { return nullptr; }
    bool IsRecordingVoicemail() override { return false; }
    void ResumeVoiceCommands() override {}
    std::string RecordingsFolder() const override { return {}; }
    AddressProfile ProviderAddress() const override { return address_; }
    bool PlaceProviderCall(const std::string&, int32_t, const std::string&, std::string&) override {
        return false;
    }
    void AnswerProviderCall(const std::string&, int32_t) override {}
    void DeclineProviderCall(const std::string&) override {}
    void EndProviderCall(const std::string&, const std::string&) override {}
    void PlayRing() override {}

private:
    Mailbox& post_;
    platform::FileRegistry registry_;
    test::TapeSoundSystem sound_;
    MediaManager media_{&sound_, registry_};
    AccountProfile profile_;
    AddressProfile address_;
    ContactRecord contact_;
    const UserHost* partner_ = nullptr;
    CallTable* partner_table_ = nullptr;
    std::unique_ptr<PortTable> ports_;
    mutable std::mutex mutex_;
    int connected_ = 0;
};

// One user: a call table owning its host.
class User {
public:
    User(Mailbox& post, const std::filesystem::path& folder, int number)
        : made_host_(std::make_unique<UserHost>(post, folder, number)),
          host_(*made_host_),
          table_(std::move(made_host_)) {}

    void Knows(User& partner) { host_.Knows(partner.host_, partner.table_); }
    CallTable& Table() { return table_; }
    const AccountProfile& Profile() const { return host_.OwnProfile(); }
    std::shared_ptr<platform::SoundTape> Tape() const { return host_.Tape(); }
    int Connected() const { return host_.Connected(); }

private:
    std::unique_ptr<UserHost> made_host_;
    UserHost& host_;
    CallTable table_;
};

struct Options {
    int calls = 10;
    int seconds = 10;
    int rounds = 1;
    bool stress = false;
    bool floor = true;
};

// Every caller calls its partner, who answers; false when a call did not connect in time.
bool ConnectAll(Mailbox& post, std::vector<std::unique_ptr<User>>& users) {
    std::vector<std::string> keys(users.size() / 2);
    for (size_t pair = 0; pair < keys.size(); ++pair) {
        if (!users[2 * pair]->Table().CallContact(
                keys[pair], "cid-" + users[2 * pair + 1]->Profile().login_id)) {
            return false;
        }
    }
    post.Deliver();
    for (size_t pair = 0; pair < keys.size(); ++pair) {
        users[2 * pair + 1]->Table().AnswerCall(keys[pair], false);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        post.Deliver();
        bool all = true;
        for (const auto& user : users) {
            all = all && user->Connected() == 1;
        }
        if (all) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What one round measured of one way of making the calls.
struct Measured {
    bool ok = false;
    Delay delay;
    // Of one core, per call at one end.
    double share = 0;
};

// The processor time of the process over the seconds, per call at one end: each call has two
// ends in this process, and one user's machine carries one end.
double SharePerCall(const Options& options) {
    const double cpu_before = ProcessSeconds();
    const Clock::time_point wall_before = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    const double cpu = ProcessSeconds() - cpu_before;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    return cpu / wall / (2 * options.calls);
}

// Once every call is connected: the processor time, and the delay of the first call.
Measured MeasureConnected(const Options& options,
                          const std::vector<std::shared_ptr<platform::SoundTape>>& tapes) {
    Measured measured;
    measured.share = SharePerCall(options);
    measured.delay = MeasureDelay(*tapes[0], *tapes[1], options.seconds);
    measured.ok = true;
    return measured;
}

// The first user of the first pair speaks in bursts; everyone else talks on as a person does,
// each with a voice of their own. The tapes' microphones hear no echo, only what they are given:
// with a steady tone at both ends of a call, of one pitch or of two near ones, which share the
// echo canceller's frequency bands, each end's canceller took its own tone for the echo of the
// far end's, added more than it took out once the two tones' phases moved apart, and was reset.
void GiveVoices(const std::vector<std::shared_ptr<platform::SoundTape>>& tapes,
                const Options& options) {
    const auto samples = static_cast<size_t>(options.seconds + 2) * kRate;
    for (size_t end = 0; end < tapes.size(); ++end) {
        tapes[end]->SetInput(end == 0 ? Bursts(options.seconds + 2)
                                      : test::Voice(samples, kRate, static_cast<uint32_t>(end)),
                             end != 0);
    }
}

Measured ThroughTheCallCode(const Options& options, const std::filesystem::path& folder) {
    Mailbox post;
    std::vector<std::unique_ptr<User>> users;
    std::vector<std::shared_ptr<platform::SoundTape>> tapes;
    for (int number = 0; number < 2 * options.calls; ++number) {
        users.push_back(std::make_unique<User>(post, folder, number));
        tapes.push_back(users.back()->Tape());
    }
    for (size_t pair = 0; pair + 1 < users.size(); pair += 2) {
        users[pair]->Knows(*users[pair + 1]);
        users[pair + 1]->Knows(*users[pair]);
    }
    GiveVoices(tapes, options);
    if (!ConnectAll(post, users)) {
        std::printf("calls: not every call connected\n");
        return {};
    }
    return MeasureConnected(options, tapes);
}

Measured EnginesAlone(const Options& options) {
    constexpr int kBasePort = 42100;
    std::vector<EngineEnd> ends;
    std::vector<std::shared_ptr<platform::SoundTape>> tapes;
    for (int number = 0; number < 2 * options.calls; ++number) {
        ends.push_back(MakeEngineEnd());
        tapes.push_back(ends.back().tape);
    }
    GiveVoices(tapes, options);
    for (int pair = 0; pair < options.calls; ++pair) {
        const std::string a = "127.77.41." + std::to_string(2 * pair + 121);
        const std::string b = "127.77.41." + std::to_string(2 * pair + 122);
        if (!ConnectEngine(*ends[2 * pair].engine, a, kBasePort, b, kBasePort, "iLBC") ||
            !ConnectEngine(*ends[2 * pair + 1].engine, b, kBasePort, a, kBasePort, "iLBC")) {
            std::printf("engines: call %d could not be set up\n", pair + 1);
            return {};
        }
    }
    return MeasureConnected(options, tapes);
}

// stress-ng on the processors this process may use, for as long as the rounds take; -1 when it
// did not start. A pipe closed by the exec tells the parent that stress-ng runs.
pid_t StartStress(const Options& options) {
    const int turns = options.floor ? 2 : 1;
    const std::string timeout =
        std::to_string(options.rounds * turns * (options.seconds + 10)) + "s";
    int exec_pipe[2];
    if (pipe2(exec_pipe, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("stress-ng", "stress-ng", "--cpu", "1", "--timeout", timeout.c_str(), "--quiet",
               static_cast<char*>(nullptr));
        const char failed = 1;
        (void)!write(exec_pipe[1], &failed, 1);
        _exit(127);
    }
    close(exec_pipe[1]);
    char failed = 0;
    const bool started = pid > 0 && read(exec_pipe[0], &failed, 1) == 0;
    close(exec_pipe[0]);
    if (pid > 0 && !started) {
        waitpid(pid, nullptr, 0);
    }
    return started ? pid : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

int Run(const Options& options) {
    const pid_t stress = options.stress ? StartStress(options) : -1;
    if (options.stress && stress < 0) {
        std::printf("stress-ng could not be started\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("torvex_calls_benchmark_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const char* names[2] = {"through the call code", "the engines alone"};
    const int ways = options.floor ? 2 : 1;
    std::vector<double> shares[2];
    std::vector<double> means[2];
    double worst[2] = {0, 0};
    int missed[2] = {0, 0};
    int over_target[2] = {0, 0};
    bool ok = true;
    for (int round = 0; round < options.rounds && ok; ++round) {
        // Each round in the other order, so that neither always meets the machine first.
        for (int turn = 0; turn < ways && ok; ++turn) {
            const int which = (round + turn) % ways;
            const Measured measured =
                which == 0 ? ThroughTheCallCode(options, folder) : EnginesAlone(options);
            ok = measured.ok;
            if (!ok) {
                break;
            }
            std::printf("round %d, %s: %d calls, %.2f %% of one core per call at one end\n",
                        round + 1, names[which], options.calls, 100 * measured.share);
            PrintDelay(measured.delay, std::string("iLBC, ") + names[which]);
            shares[which].push_back(measured.share);
            means[which].push_back(measured.delay.mean_ms);
            worst[which] = std::max(worst[which], measured.delay.worst_ms);
            missed[which] += measured.delay.missed;
            // A burst not heard within half a second may be one the delay ran away with.
            over_target[which] +=
                measured.delay.worst_ms >= kLoadedTargetMs || measured.delay.missed > 0 ? 1 : 0;
        }
    }
    if (stress > 0) {
        kill(stress, SIGTERM);
        waitpid(stress, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
    if (!ok) {
        return 1;
    }
    for (int which = 0; which < ways; ++which) {
        std::printf(
            "%s (%d rounds%s): %.2f %% of one core per call at one end, %.1f %% for all %d; "
            "mouth to ear: median of the rounds' means %.1f ms, worst %.1f ms, %d bursts not "
            "heard, %d rounds with a burst at %.0f ms or more or not heard\n",
            names[which], options.rounds, stress > 0 ? ", stress-ng --cpu 1 beside" : "",
            100 * Median(shares[which]), 100 * options.calls * Median(shares[which]), options.calls,
            Median(means[which]), worst[which], missed[which], over_target[which], kLoadedTargetMs);
    }
    if (options.floor) {
        std::printf(
            "the call code over the engines: %+.2f %% of one core per call, %+.1f ms mouth to "
            "ear\n",
            100 * (Median(shares[0]) - Median(shares[1])), Median(means[0]) - Median(means[1]));
    }
    return 0;
}

}  // namespace
}  // namespace torvex::bench

int main(int argc, char** argv) {
    torvex::bench::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stress") == 0) {
            options.stress = true;
        } else if (std::strcmp(argv[i], "--no-floor") == 0) {
            options.floor = false;
        } else if (i + 1 >= argc) {
            break;
        } else if (std::strcmp(argv[i], "--calls") == 0) {
            options.calls = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            options.seconds = std::max(3, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        }
    }
    return torvex::bench::Run(options);
}
