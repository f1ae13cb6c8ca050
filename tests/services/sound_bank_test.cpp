/*
 * Checks which sounds a sound bank plays and how it remembers ring tones. What the bank asks of
 * its host and what its player sends to the audio output go into one journal, so the tests can
 * check the order across both. The output names a stream after its bytes or path, which lets a
 * journal line say what was played. The host owns the journal and is moved into the bank, so it
 * must be read while the bank is alive.
 */
#include "services/sound_bank.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio_backend.h"
#include "services/audio_player.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

// An output that names each stream by what it holds and notes what is played.
class NamingOutput : public platform::AudioBackend {
public:
    explicit NamingOutput(std::vector<std::string>& journal) : journal_(journal) {}

    bool Open(int, int) override { return true; }
    void Close() override { Note("close"); }
    // The tests' sound data is plain text, so the bytes serve as the stream's name in the journal.
    platform::AudioHandle CreateMemoryStream(std::vector<uint8_t> data) override {
        return Made(std::string(data.begin(), data.end()));
    }
    platform::AudioHandle CreateFileStream(const std::string& path) override { return Made(path); }
    platform::AudioHandle CreateSourceStream(std::shared_ptr<platform::AudioByteSource>) override {
        return 0;
    }
    void Play(platform::AudioHandle h, bool) override { Note("play " + names_[h]); }
    void SetLoop(platform::AudioHandle h) override { Note("loop " + names_[h]); }
    void Stop(platform::AudioHandle) override {}
    void Free(platform::AudioHandle) override {}
    bool IsActive(platform::AudioHandle) override { return false; }
    void SetStreamVolume(platform::AudioHandle, int) override {}
    std::optional<int64_t> Position(platform::AudioHandle) override { return std::nullopt; }
    std::optional<int64_t> Length(platform::AudioHandle) override { return std::nullopt; }
    bool Seek(platform::AudioHandle, int64_t) override { return false; }
    bool StartRecording(int, RecordProc) override { return false; }
    void StopRecording() override {}

private:
    // Handles count up from 1, so they stay apart from the 0 that CreateSourceStream returns.
    platform::AudioHandle Made(std::string name) {
        std::lock_guard lock(lock_);
        names_[next_] = std::move(name);
        return next_++;
    }
    void Note(std::string line) {
        std::lock_guard lock(lock_);
        journal_.push_back(std::move(line));
    }

    std::mutex lock_;
    std::vector<std::string>& journal_;
    std::map<platform::AudioHandle, std::string> names_;
    platform::AudioHandle next_ = 1;
};

// Keeps what the bank asked of its core, and what its player played, as one journal.
class JournalHost : public SoundBank::Host {
public:
    std::string Setting(SettingSlot) const override {
        journal.push_back("setting");
        return im_sound;
    }
    std::string RingToneListFile() const override {
        journal.push_back("list file");
        return (folder.Path() / "tones").string();
    }

    // Without an output the player gets a null backend, which the second test uses for a player
    // that cannot start. The output holds a reference to this host's journal, so the host has to
    // outlive it.
    std::unique_ptr<AudioPlayer> MakePlayer(bool with_output) {
        return std::make_unique<AudioPlayer>(
            nullptr, "Software\\torvex",
            with_output ? std::make_unique<NamingOutput>(journal) : nullptr,
            [](const std::string&) { return AudioPlayerDevices{}; });
    }

    testing::TempFolder folder;
    std::string im_sound = "1";
    mutable std::vector<std::string> journal;
};

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(SoundBankTest, RingTonesOutliveTheResetInTheirListFileAndPlayLooped) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    // Taken before the move, as made_host is empty afterwards; the object itself lives on inside
    // the bank.
    JournalHost& host = *made_host;
    SoundBank bank(std::move(made_host));
    ASSERT_TRUE(bank.StartPlayer(host.MakePlayer(true), "/busy.wav"));
    bank.LoadSound(0, Bytes("default ring"));
    bank.LoadSound(3, Bytes("im"));
    bank.SetRingTone("bob", "/tones/bob.wav");
    bank.SetRingTone("eve", "/tones/eve.wav");
    // An empty path removes the tone, so playing for eve below falls back to the sound in slot 0.
    bank.SetRingTone("eve", "");
    bank.PlayContactRingTone("bob");
    bank.PlayContactRingTone("eve");
    // With the setting at "0" PlayImSound reads it and plays nothing, although slot 3 holds a
    // sound.
    host.im_sound = "0";
    bank.PlayImSound();
    // Clears the tones in memory and closes the output but leaves the list file, from which
    // LoadRingTones brings bob's tone back.
    bank.Reset();
    EXPECT_EQ(bank.GetRingTone("bob"), "");
    bank.LoadRingTones();

    EXPECT_EQ(bank.GetRingTone("bob"), "/tones/bob.wav");
    EXPECT_EQ(bank.GetRingTone("eve"), "");
    // The first three entries come from the three SetRingTone calls, the last from LoadRingTones.
    EXPECT_THAT(host.journal,
                ElementsAre("list file", "list file", "list file", "play /tones/bob.wav",
                            "loop /tones/bob.wav", "play default ring", "loop default ring",
                            "setting", "close", "list file"));
}

TEST(SoundBankTest, APlayerThatCannotStartIsNotKeptAndNothingPlaysWithoutOne) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    SoundBank bank(std::move(made_host));
    EXPECT_FALSE(bank.StartPlayer(host.MakePlayer(false), "/busy.wav"));
    EXPECT_EQ(bank.Player(), nullptr);
    EXPECT_FALSE(bank.LoadSound(0, Bytes("default ring")));
    EXPECT_FALSE(bank.PlayMediaFile("/song.mp3", false));
    bank.PlayImSound();
    bank.PlayContactRingTone("bob");

    // PlayImSound reads the setting even without a player; the ring tone call leaves no entry.
    EXPECT_THAT(host.journal, ElementsAre("setting"));
}

}  // namespace
}  // namespace torvex
