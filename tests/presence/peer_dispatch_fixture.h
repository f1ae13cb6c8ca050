#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_worker.h"
#include "commands/incoming_message_command.h"
#include "core/app_core.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex::test {

// A core whose call code and sound bank, not built yet, write down what they were asked.
class RecordingCore : public AppCore {
public:
    explicit RecordingCore(CoreEnvironment& environment) : AppCore(environment) {}

    void OnCallInvite(const std::string& /*sender_cid*/, const std::string& who,
                      const std::string& key, const std::string& media,
                      const std::string& payload) override {
        Record("invite " + who + " " + key + " [" + media + "] " + payload);
    }
    void OnCallAnswered(const std::string& /*sender_cid*/, const std::string& key,
                        const std::string& media) override {
        Record("answered " + key + " [" + media + "]");
    }
    void OnPeerCallRejected(const std::string& /*sender_cid*/, const std::string& key) override {
        Record("rejected " + key);
    }
    void OnPeerCallEnded(const std::string& /*sender_cid*/, const std::string& key) override {
        Record("ended " + key);
    }
    void PlaySoundEntry(int32_t sound_id) override { Record("sound " + std::to_string(sound_id)); }

    // Every effect in order, from any thread: direct calls, events, results, queued commands.
    void Record(std::string effect) {
        std::lock_guard lock(mutex_);
        effects_.push_back(std::move(effect));
    }
    // The effects so far, forgotten.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(effects_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> effects_;
};

// The signed-in user bob with the contacts alice (online), carol (online) and dave (blocked);
// his worker is a stand-in that writes down what is queued instead of running it.
class PeerDispatchTest : public ::testing::Test {
protected:
    static constexpr const char* kAliceAid = "a1b2c3d4-0000-0000-0000-e5f6a7b8c9d0";
    static constexpr const char* kBobAid = "b0b0b0b0-0000-0000-0000-b0b0b0b0b0b0";
    static constexpr const char* kCarolAid = "c0c0c0c0-0000-0000-0000-c0c0c0c0c0c0";
    static constexpr const char* kDaveAid = "d0d0d0d0-0000-0000-0000-d0d0d0d0d0d0";

    PeerDispatchTest();
    ~PeerDispatchTest() override;

    ContactRecord& AddContact(const std::string& login, const std::string& cid,
                              const std::string& aid);
    ContactRecord& Contact(const std::string& cid);

    // Reads the body as sent by from_user and gives what it did, once everything it queued was
    // taken.
    std::vector<std::string> Dispatch(const std::string& body, const std::string& from = "ALICE");
    // What was done since the last look, once everything queued so far was taken.
    std::vector<std::string> Drain();

    FakeCoreEnvironment env;
    RecordingCore core{env};

private:
    static void OnEvent(void* context, std::unique_ptr<CoreEvent> event);
    static void OnResult(void* context, uint8_t ok, int32_t code, int32_t request_type);
    static void Keep(void* context, std::unique_ptr<CoreCommand> command);

    std::mutex mutex_;
    std::condition_variable taken_;
    bool marker_seen_ = false;
};

// One line that names a command's class and every field it carries.
std::string Describe(const CoreCommand& command);
// The same for the two chat events.
std::string Describe(const CoreEvent& event);

}  // namespace torvex::test
