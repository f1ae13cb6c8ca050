// Copies of the program signed in at the local service leave each other voice mails: recorded
// from a microphone, encoded, sent, announced, fetched, forwarded and deleted.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "platform/headless/file_audio_backend.h"
#include "platform/headless/scripted_audio_devices.h"
#include "service/form_body.h"
#include "service/message_events.h"
#include "service/web_operations.h"
#include "services/audio_player.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/temp_folder.h"

namespace torvex::test {
namespace {

using namespace std::chrono_literals;

// The local files of the voice mails a copy was handed.
class VoicemailFiles {
public:
    explicit VoicemailFiles(AppCore& core) : core_(core) {
        core_.SetEventSink(this, &VoicemailFiles::OnEvent);
    }
    ~VoicemailFiles() { core_.SetEventSink(nullptr, nullptr); }

    // The path of the voice mail's file once it came (bounded); empty when it did not.
    std::string WaitFor(const std::string& id) {
        std::unique_lock hold(mutex_);
        arrived_.wait_for(hold, 10s, [&] { return id_ == id; });
        return id_ == id ? path_ : std::string();
    }

private:
    static void OnEvent(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<VoicemailFiles*>(context);
        if (const auto* data = dynamic_cast<const VoicemailDataEvent*>(event.get())) {
            std::lock_guard lock(self->mutex_);
            self->id_ = data->id;
            self->path_ = data->path;
            self->arrived_.notify_all();
        }
    }

    AppCore& core_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string id_;
    std::string path_;
};

// Polls until the check holds, for a bounded time.
bool Eventually(const std::function<bool()>& check) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Usable(const ContactRecord& contact) {
    return contact.presence == 1 && contact.reachability == 0;
}

class VoicemailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        service.AddAccount("alice", "secret1", "Alice", "Able");
        service.AddAccount("bob", "secret2", "Bob", "Baker");
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        ASSERT_TRUE(alice.SignIn("alice", "secret1"));
        ASSERT_TRUE(bob.SignIn("bob", "secret2"));
        ASSERT_TRUE(alice.ContactBecomes("bob", Usable));
        ASSERT_TRUE(bob.ContactBecomes("alice", Usable));
        // Alice's microphone hears three seconds of a tone.
        std::vector<int16_t> tone(3 * 44100);
        for (size_t i = 0; i < tone.size(); ++i) {
            tone[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * i / 44100));
        }
        microphone.SetCaptureSamples(tone);
        auto player = std::make_unique<AudioPlayer>(
            nullptr, "Software\\torvex",
            std::make_unique<platform::FileAudioBackend>(microphone, ""));
        ASSERT_TRUE(player->Init());
        AppCoreProbe::PlayerSlot(alice.core) = std::move(player);
    }

    static std::string Cid(ProgramCopy& copy, const std::string& login) {
        const std::unique_ptr<ContactRecord> contact = copy.core.CopyContactByLogin(login);
        return contact ? contact->cid : std::string();
    }

    // The last report of that request type: ok and code; {-1, -1} when none came in time.
    std::pair<int32_t, int32_t> Report(ProgramCopy& copy, int32_t type) {
        if (!copy.WaitForType(type)) {
            return {-1, -1};
        }
        for (const std::vector<int32_t>& report : copy.Reports()) {
            if (report[2] == type) {
                return {report[0], report[1]};
            }
        }
        return {-1, -1};
    }

    // How many voice mails the service keeps for the login.
    std::string StoredFor(const std::string& login) const {
        std::istringstream counts(service.ControlGet("counts?login=" + login));
        std::string count;
        for (int i = 0; i < 5; ++i) {
            counts >> count;
        }
        return count;
    }

    // Alice records the three seconds of her microphone into the WAV file.
    void Record(const std::string& wav) {
        ASSERT_TRUE(alice.core.PrepareVoicemailRecording(wav));
        EXPECT_TRUE(AppCoreProbe::PlayerSlot(alice.core)->RecorderOpen());
        EXPECT_FALSE(alice.core.PrepareVoicemailRecording(wav));
        ASSERT_TRUE(alice.core.StartVoicemailRecording());
        AudioPlayer* player = AppCoreProbe::PlayerSlot(alice.core).get();
        ASSERT_TRUE(Eventually([&] { return player->RecordBufferBytes() > 400000; }));
        ASSERT_TRUE(alice.core.EndVoicemailRecording(true));
        ASSERT_TRUE(std::filesystem::exists(wav));
    }

    LocalServiceProcess service;
    ProgramCopy alice{service, 11};
    ProgramCopy bob{service, 12};
    platform::ScriptedAudioDevices microphone;
    testing::TempFolder temp;
};

TEST_F(VoicemailTest, ARecordingIsSentFetchedForwardedAndDeleted) {
    VoicemailFiles alice_files(alice.core);
    VoicemailFiles bob_files(bob.core);
    const std::string wav = (temp.Path() / "rec.wav").string();
    ASSERT_NO_FATAL_FAILURE(Record(wav));
    // A subject that a form would break apart arrives whole.
    alice.core.PostSendVoicemail(Cid(alice, "bob"), "Hi+there & =you", wav);
    ASSERT_EQ(Report(alice, WEB_SEND_VOICEMAIL), std::make_pair(1, 0));
    EXPECT_FALSE(std::filesystem::exists(wav));
    EXPECT_FALSE(std::filesystem::exists(wav + ".ogg"));
    alice.core.StopVoicemailRecording();
    EXPECT_FALSE(AppCoreProbe::PlayerSlot(alice.core)->RecorderOpen());

    // Bob hears of it from alice and counts it.
    ASSERT_TRUE(Eventually([&] { return bob.core.CountUnheardVoicemails() == 1; }));
    EXPECT_EQ(StoredFor("bob"), "1");
    const std::vector<VoicemailEntry> box = bob.core.CopyVoicemails();
    ASSERT_EQ(box.size(), 1u);
    const std::string id = box[0].id;
    EXPECT_EQ(box[0].subject, "Hi+there & =you");
    std::string path;
    EXPECT_FALSE(bob.core.GetVoicemailFilePath(id, path));

    // The service holds the audio as base64 with "_" for every "+".
    const std::string stored = service.Post(
        "get_voicemail",
        FormBody().Add("sid", AppCoreProbe::Profile(bob.core).sid).Add("vmid", id).Text());
    EXPECT_EQ(stored.find('+'), std::string::npos);
    EXPECT_GT(stored.size(), 1000u) << stored;

    bob.core.PostGetVoicemail(id);
    const std::string fetched = bob_files.WaitFor(id);
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(ReadFile(fetched).substr(0, 4), "OggS");
    EXPECT_TRUE(bob.core.GetVoicemailFilePath(id, path));
    EXPECT_EQ(path, fetched);
    EXPECT_EQ(bob.core.CountUnheardVoicemails(), 0);

    // Forwarded back to alice under "FWD: " and the subject.
    bob.core.PostForwardVoicemail(Cid(bob, "alice"), id);
    ASSERT_EQ(Report(bob, WEB_FORWARD_VOICEMAIL), std::make_pair(1, 0));
    ASSERT_TRUE(Eventually([&] { return alice.core.CountUnheardVoicemails() == 1; }));
    EXPECT_EQ(alice.core.CopyVoicemails().at(0).subject, "FWD: Hi+there & =you");

    EXPECT_FALSE(bob.core.PostDeleteVoicemail(id + "0"));
    ASSERT_TRUE(bob.core.PostDeleteVoicemail(id));
    ASSERT_EQ(Report(bob, WEB_DELETE_VOICEMAIL), std::make_pair(1, 0));
    EXPECT_TRUE(bob.core.CopyVoicemails().empty());
    EXPECT_FALSE(std::filesystem::exists(fetched));
    EXPECT_EQ(StoredFor("bob"), "0");
}

TEST_F(VoicemailTest, ARecordingThatCannotBeEncodedIsKeptAndNothingIsSent) {
    const std::string wav = (temp.Path() / "rec.wav").string();
    std::ofstream(wav) << "not a recording\n";
    alice.core.PostSendVoicemail(Cid(alice, "bob"), "Hi", wav);
    ASSERT_EQ(Report(alice, WEB_SEND_VOICEMAIL), std::make_pair(0, kVoicemailNotEncoded));
    EXPECT_EQ(ReadFile(wav), "not a recording\n");
    EXPECT_FALSE(std::filesystem::exists(wav + ".ogg"));
    EXPECT_EQ(StoredFor("bob"), "0");

    // Without an audio player nothing can be recorded or sent.
    AppCoreProbe::PlayerSlot(alice.core).reset();
    EXPECT_FALSE(alice.core.PrepareVoicemailRecording(wav));
    EXPECT_FALSE(alice.core.EndVoicemailRecording(true));
}

}  // namespace
}  // namespace torvex::test
