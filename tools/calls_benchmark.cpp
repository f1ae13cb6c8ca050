// Measures calls between users as the call code makes them: pairs of call tables, each side with
// its own media manager and voice engine over file devices, exchange their call messages in
// process, so that placing, answering and connecting run as in the program. Prints the
// mouth-to-ear delay of the first call and the processor time of ten simultaneous calls. Not run
// by the tests.
//
//   torvex_calls_benchmark [--calls 10] [--seconds 10]
//
// Targets: delay under 80 ms; ten calls within one core.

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
#include "tools/voice_measure.h"

namespace torvex::bench {
namespace {

using Clock = std::chrono::steady_clock;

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

// One user: a call table with its media, knowing one contact, its partner.
class User : public CallTable::Host {
public:
    User(Mailbox& post, const std::filesystem::path& folder, int number)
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
    ~User() override { media_.Shutdown(); }

    void Knows(User& partner) {
        partner_ = &partner;
        contact_.login_id = partner.profile_.login_id;
        contact_.cid = "cid-" + partner.profile_.login_id;
        contact_.aid = partner.profile_.aid;
        contact_.nat_ip = partner.address_.nat_ip;
        contact_.presence = 1;
        contact_.first_name = "Partner";
    }

    CallTable table{*this};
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
    bool MapPublicPort(const std::string&, int32_t, std::string&, int32_t&) override {
        return false;
    }
    std::unique_ptr<MediaRelayEndpoint> MakeMediaRelay(uint8_t /*mode*/) override {
        return nullptr;
    }
    std::string MediaRelayHost() const override { return {}; }
    bool QueueCallMessage(const std::string& /*cid*/, std::string body) override {
        post_.Send({&partner_->table, partner_->contact_.cid, std::move(body)});
        return true;
    }
    void Deliver(std::unique_ptr<CoreEvent> event) override {
        std::lock_guard lock(mutex_);
        if (event->GetType() == CEV_CALLCONNECTED) {
            ++connected_;
        }
    }
    bool Post(std::unique_ptr<CoreCommand> /*command*/) override { return false; }
    ServiceSession SessionIds() const override { return {}; }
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
    User* partner_ = nullptr;
    std::unique_ptr<PortTable> ports_;
    mutable std::mutex mutex_;
    int connected_ = 0;
};

struct Options {
    int calls = 10;
    int seconds = 10;
};

// Every caller calls its partner, who answers; false when a call did not connect in time.
bool ConnectAll(Mailbox& post, std::vector<std::unique_ptr<User>>& users) {
    std::vector<std::string> keys(users.size() / 2);
    for (size_t pair = 0; pair < keys.size(); ++pair) {
        if (!users[2 * pair]->table.CallContact(
                keys[pair], "cid-" + users[2 * pair + 1]->OwnProfile().login_id)) {
            return false;
        }
    }
    post.Deliver();
    for (size_t pair = 0; pair < keys.size(); ++pair) {
        users[2 * pair + 1]->table.AnswerCall(keys[pair], false);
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

int Run(const Options& options) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("torvex_calls_benchmark_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Mailbox post;
    std::vector<std::unique_ptr<User>> users;
    for (int number = 0; number < 2 * options.calls; ++number) {
        users.push_back(std::make_unique<User>(post, folder, number));
    }
    for (size_t pair = 0; pair + 1 < users.size(); pair += 2) {
        users[pair]->Knows(*users[pair + 1]);
        users[pair + 1]->Knows(*users[pair]);
        users[pair]->Tape()->SetInput(
            pair == 0 ? Bursts(options.seconds + 2) : Speech(options.seconds + 2), pair != 0);
        users[pair + 1]->Tape()->SetInput(Speech(options.seconds + 2), true);
    }
    if (!ConnectAll(post, users)) {
        std::printf("calls: not every call connected\n");
        return 1;
    }
    const double cpu_before = ProcessSeconds();
    const Clock::time_point wall_before = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    const double cpu = ProcessSeconds() - cpu_before;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    PrintDelay(MeasureDelay(*users[0]->Tape(), *users[1]->Tape(), options.seconds),
               "iLBC, through the call code");
    // Each call has two ends in this process; one user's machine carries one end.
    const double per_call = cpu / wall / (2 * options.calls);
    std::printf(
        "%d simultaneous calls: %.2f %% of one core per call at one end, %.1f %% for all ten "
        "(target: %d calls within 100 %%)\n",
        options.calls, 100 * per_call, 100 * per_call * options.calls, options.calls);
    users.clear();
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace
}  // namespace torvex::bench

int main(int argc, char** argv) {
    torvex::bench::Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--calls") == 0) {
            options.calls = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            options.seconds = std::max(3, std::atoi(argv[i + 1]));
        }
    }
    return torvex::bench::Run(options);
}
