/*
 * Exercises the sound side of AppCore: the sound bank, the looping rings, contacts' own tones with
 * their list file, and the media and voicemail files. In the fixture a core call goes through the
 * AudioPlayer in the core's player slot to a NamingOutput, whose journal the tests take and
 * compare. The player goes into its slot after Initialise, and the bank is filled after that. The
 * last test swaps the journal for a real GStreamer output and listens to a PulseAudio sink
 * instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "foundation/md5.h"
#include "platform/desktop/gst_audio_backend.h"
#include "platform/desktop/pulse_audio_devices.h"
#include "platform/resources.h"
#include "services/audio_player.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/pulse_server.h"

namespace torvex {
namespace {

using test::AppCoreProbe;

// An output that names each stream by what it holds and notes what is done to it: "play ring",
// "loop ring", "stop /x.wav". Files whose name holds "missing" cannot be opened.
class NamingOutput : public platform::AudioBackend {
public:
    bool Open(int, int) override { return true; }
    void Close() override {}
    // The sound's bytes become the stream's name, so a bank sound loaded with the bytes of "ring"
    // is journalled as "play ring".
    platform::AudioHandle CreateMemoryStream(std::vector<uint8_t> data) override {
        return Made(std::string(data.begin(), data.end()));
    }
    platform::AudioHandle CreateFileStream(const std::string& path) override {
        // Handle 0 means that no stream was made, which is how the tests provoke the fallback to
        // the default ring.
        return path.find("missing") != std::string::npos ? 0 : Made(path);
    }
    platform::AudioHandle CreateSourceStream(std::shared_ptr<platform::AudioByteSource>) override {
        return Made("source");
    }
    void Play(platform::AudioHandle h, bool) override { Note("play " + names_[h]); }
    void SetLoop(platform::AudioHandle h) override { Note("loop " + names_[h]); }
    // Indexing the map with a handle that was not made here yields an empty name, so stopping
    // handle 0 is journalled as "stop " with nothing after it.
    void Stop(platform::AudioHandle h) override { Note("stop " + names_[h]); }
    void Free(platform::AudioHandle) override {}
    // A stream counts as active from its creation on, since nothing really plays; a nonzero handle
    // is enough.
    bool IsActive(platform::AudioHandle h) override { return h != 0; }
    void SetStreamVolume(platform::AudioHandle, int) override {}
    std::optional<int64_t> Position(platform::AudioHandle) override { return std::nullopt; }
    std::optional<int64_t> Length(platform::AudioHandle) override { return std::nullopt; }
    bool Seek(platform::AudioHandle, int64_t) override { return false; }
    bool StartRecording(int, RecordProc) override { return false; }
    void StopRecording() override {}

    // Empties the journal as it returns it, so each expectation sees just the calls made since the
    // previous one.
    std::vector<std::string> Take() {
        std::lock_guard lock(lock_);
        return std::exchange(journal_, {});
    }
    // Returns the names in order of creation and keeps them. Made() adds file and source streams
    // here too, so a test that counts bank sounds must not open files on the same output.
    std::vector<std::string> MemoryStreams() {
        std::lock_guard lock(lock_);
        return memory_;
    }

private:
    platform::AudioHandle Made(std::string name) {
        std::lock_guard lock(lock_);
        memory_.push_back(name);
        names_[next_] = std::move(name);
        return next_++;
    }
    void Note(std::string line) {
        std::lock_guard lock(lock_);
        journal_.push_back(std::move(line));
    }

    std::mutex lock_;
    std::map<platform::AudioHandle, std::string> names_;
    std::vector<std::string> journal_;
    std::vector<std::string> memory_;
    // Handles start at 1 because 0 stands for failure.
    platform::AudioHandle next_ = 1;
};

// A signed-in core whose player plays into a NamingOutput; bank sounds 0-4 hold their names.
class AppCoreSoundsTest : public ::testing::Test {
protected:
    // The NAT answer and the login must be in place before Initialise runs. The player comes
    // afterwards and takes the slot with an output that makes no sound.
    void SetUp() override {
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        env.nat_answers = {nat};
        AppCoreProbe::Profile(core).login_id = "alice";
        int32_t error = 0;
        ASSERT_TRUE(core.Initialise("alice", error));
        auto naming = std::make_unique<NamingOutput>();
        // Taken before the player receives the output. The pointer is good only while that player
        // sits in the slot; a test that replaces or resets the slot must not use it afterwards.
        output = naming.get();
        auto player =
            std::make_unique<AudioPlayer>(nullptr, "Software\\torvex", std::move(naming),
                                          [](const std::string&) { return AudioPlayerDevices{}; });
        ASSERT_TRUE(player->Init());
        AppCoreProbe::PlayerSlot(core) = std::move(player);
        const char* names[] = {"default ring", "ring back", "ring", "im", "online"};
        for (uint32_t id = 0; id < 5; ++id) {
            // strlen leaves out the closing zero, so the stream's name is exactly the text: id 2
            // becomes "ring".
            ASSERT_TRUE(
                core.LoadSound(id, std::vector<uint8_t>(names[id], names[id] + strlen(names[id]))));
        }
        // An ofstream does not create folders, so WriteList needs the parent folder to exist
        // already.
        std::filesystem::create_directories(
            std::filesystem::path(core.RingToneListFile()).parent_path());
    }

    void TearDown() override {
        core.StopCommandWorker();
        core.Reset();
    }

    // The list file names a contact by this hash instead of the login, so expected lines have to
    // be built with it.
    static std::string Key(const std::string& login) {
        std::string key;
        HashName(login, key);
        return key;
    }
    // A file that does not exist reads as "" just like an empty one, which is why a test that
    // cares also asks for its existence.
    std::string ReadList() {
        std::ifstream in(core.RingToneListFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteList(const std::string& text) {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the text is on disk before the core reads it.
        std::ofstream(core.RingToneListFile(), std::ios::binary) << text;
    }

    // Declared before the core, which is built on it, so that it is destroyed after the core.
    test::FakeCoreEnvironment env;
    AppCore core{env};
    NamingOutput* output = nullptr;
};

// Uses a new player because the fixture has already filled ids 0 to 4, and a bank slot keeps its
// first sound.
TEST_F(AppCoreSoundsTest, TheBankIsFilledFromTheProgramsWaveResources) {
    auto naming = std::make_unique<NamingOutput>();
    NamingOutput* fresh = naming.get();
    auto player =
        std::make_unique<AudioPlayer>(nullptr, "Software\\torvex", std::move(naming),
                                      [](const std::string&) { return AudioPlayerDevices{}; });
    ASSERT_TRUE(player->Init());
    AppCoreProbe::PlayerSlot(core) = std::move(player);
    core.LoadSoundBank();
    const std::vector<std::string> streams = fresh->MemoryStreams();
    ASSERT_EQ(streams.size(), 25u);
    for (const std::string& stream : streams) {
        // A wave file starts with "RIFF", then four bytes of size, then "WAVE" at offset 8.
        EXPECT_EQ(stream.substr(0, 4), "RIFF");
        EXPECT_EQ(stream.substr(8, 4), "WAVE");
    }
}

// "0" silences the IM sound while "1" and even "x" let it play, so a value that is not a number
// counts as on.
TEST_F(AppCoreSoundsTest, TheImSoundFollowsItsSettingAndTheRingsLoop) {
    for (const auto& [setting, played] :
         std::vector<std::pair<std::string, bool>>{{"0", false}, {"1", true}, {"x", true}}) {
        SCOPED_TRACE(setting);
        core.GetSettings().SetSlot(SettingSlot::kImSound, setting);
        core.PlayImSound();
        EXPECT_EQ(output->Take(),
                  played ? std::vector<std::string>{"play im"} : std::vector<std::string>{});
    }
    core.PlayContactOnlineSound();
    core.PlayRing();
    core.PlayRingBack();
    core.PlaySoundEntry(13005);  // not loaded: nothing
    // The online sound plays once; each of the two rings is started and then set to loop.
    EXPECT_EQ(output->Take(), (std::vector<std::string>{"play online", "play ring", "loop ring",
                                                        "play ring back", "loop ring back"}));
}

// The names are rung in another case than they were set in, so the lookup must ignore case.
// Carol's tone cannot be opened, Dave has none and the last name is empty; all three end at the
// default ring, looped like a tone.
TEST_F(AppCoreSoundsTest, AContactRingsWithItsToneOrTheDefaultWhenItCannotPlay) {
    core.SetRingTone("Bob", "/tones/bob.wav");
    core.SetRingTone("Carol", "/tones/missing.wav");
    core.PlayContactRingTone("BOB");
    core.PlayContactRingTone("carol");
    core.PlayContactRingTone("dave");
    core.PlayContactRingTone("");
    EXPECT_EQ(output->Take(), (std::vector<std::string>{
                                  "play /tones/bob.wav", "loop /tones/bob.wav", "play default ring",
                                  "loop default ring", "play default ring", "loop default ring",
                                  "play default ring", "loop default ring"}));
}

TEST_F(AppCoreSoundsTest, TheListFileIsWrittenInKeyOrderAndReadBack) {
    EXPECT_EQ(ReadList(), "");
    EXPECT_FALSE(std::filesystem::exists(core.RingToneListFile()));
    // Clearing a tone nobody has still writes the (empty) list.
    EXPECT_TRUE(core.SetRingTone("nobody", ""));
    EXPECT_TRUE(std::filesystem::exists(core.RingToneListFile()));
    core.SetRingTone("bob", "/b.wav");
    core.SetRingTone("carol", "/c.wav");
    core.SetRingTone("bob", "/b2.wav");
    std::string expected;
    // The keys are hashes, so their order is not that of the logins; a std::map sorts the expected
    // lines without the test knowing which comes first.
    for (const auto& [key, path] :
         std::map<std::string, std::string>{{Key("bob"), "/b2.wav"}, {Key("carol"), "/c.wav"}}) {
        expected += key + "|" + path + "|\n";
    }
    EXPECT_EQ(ReadList(), expected);
    // An empty path removes the contact's line and rewrites the file at once.
    core.SetRingTone("carol", "");
    EXPECT_EQ(ReadList(), Key("bob") + "|/b2.wav|\n");
    EXPECT_EQ(core.GetRingTone("Carol"), "");
}

// Reading keeps the first line of a repeated key, unlike SetRingTone, where the later call
// replaces the earlier. A field after the path is ignored, and a last line without a line end
// still counts.
TEST_F(AppCoreSoundsTest, ReadingTheListSkipsBrokenLinesAndKeepsTheFirstOfAKey) {
    const std::string a = Key("a"), b = Key("b"), c = Key("c"), d = Key("d");
    WriteList(a +
              "|\n"         // no path
              "|/x.wav|\n"  // no key
              "\n" +        // nothing
              b +
              "|/b1.wav|\n" +                            // kept
              b + "|/b2.wav|\n" +                        // the same key again
              c + "|/c.wav|extra|\n" + d + "|/d.wav|");  // the last line has no line end
    core.LoadRingTones();
    EXPECT_EQ(core.GetRingTone("a"), "");
    EXPECT_EQ(core.GetRingTone("b"), "/b1.wav");
    EXPECT_EQ(core.GetRingTone("c"), "/c.wav");
    EXPECT_EQ(core.GetRingTone("d"), "/d.wav");
}

TEST_F(AppCoreSoundsTest, AMediaFileStopsTheOneBeforeItAVoicemailFileDoesNot) {
    EXPECT_TRUE(core.PlayMediaFile("/one.mp3", false));
    EXPECT_TRUE(core.PlayMediaFile("/two.mp3", true));
    EXPECT_TRUE(core.IsMediaFilePlaying());
    EXPECT_TRUE(core.PlayVoicemailFile("/vm1.wav", false));
    EXPECT_TRUE(core.PlayVoicemailFile("/vm2.wav", false));
    // The first "stop " has no name because no media file had been opened yet. The second file
    // stops the first before it starts, and true makes it loop; the voicemail files cause no stop
    // at all.
    EXPECT_EQ(output->Take(),
              (std::vector<std::string>{"stop ", "play /one.mp3", "stop /one.mp3", "play /two.mp3",
                                        "loop /two.mp3", "play /vm1.wav", "play /vm2.wav"}));

    // Without a player nothing plays and every answer is false.
    AppCoreProbe::PlayerSlot(core).reset();
    EXPECT_FALSE(core.PlayMediaFile("/one.mp3", false));
    EXPECT_FALSE(core.PlayVoicemailFile("/vm.wav", false));
    EXPECT_FALSE(core.IsMediaFilePlaying());
    EXPECT_FALSE(core.IsVoicemailPlaying());
    EXPECT_FALSE(core.LoadSound(3, {'x'}));
    // These two return nothing to check; the test is that they come back without a player.
    core.PlayContactRingTone("bob");
    core.PlayImSound();
}

// The contact-online sound from the program's own resources, played through PulseAudio into a
// null sink whose monitor the test records, with the whole bank loaded as at sign-in.
TEST(AppCoreSoundsPulseTest, TheContactOnlineSoundIsHeardOnTheSink) {
    test::PulseServer server;
    if (!server.Problem().empty()) {
        GTEST_SKIP() << "no PulseAudio server for the test: " << server.Problem();
    }
    constexpr int kRate = 16000;
    // Serves both the capture and the player's output, so it is declared ahead of the core and
    // outlives the player. The capture is opened before anything plays, so the start of the sound
    // is not lost.
    platform::PulseAudioDevices devices(server.Address());
    // The null sink's monitor, after the sink itself.
    auto capture = devices.OpenCapture(1, kRate, kRate / 10, 4);
    ASSERT_TRUE(capture);

    test::FakeCoreEnvironment env;
    StunResult nat;
    nat.mapped_address = "203.0.113.5";
    env.nat_answers = {nat};
    AppCore core(env);
    int32_t error = 0;
    ASSERT_TRUE(core.Initialise("alice", error));
    auto player = std::make_unique<AudioPlayer>(
        nullptr, "Software\\torvex",
        std::make_unique<platform::GstAudioBackend>(server.Address(), devices));
    ASSERT_TRUE(player->Init()) << "the player cannot reach the test's PulseAudio server";
    AppCoreProbe::PlayerSlot(core) = std::move(player);
    // Every sound of the bank is loaded before one of them plays.
    core.LoadSoundBank();
    core.PlayContactOnlineSound();

    bool heard = false;
    std::vector<int16_t> buffer(kRate / 10);
    // Each read takes a tenth of a second, 1600 samples, so 50 reads give the sound about five
    // seconds to appear.
    for (int i = 0; i < 50 && !heard && capture->Read(buffer); ++i) {
        double sum = 0;
        for (const int16_t sample : buffer) {
            sum += static_cast<double>(sample) * sample;
        }
        // Compares the block's root mean square with 1000, about 3% of full scale: silence gives
        // 0, a steady level of 1500 gives 1500. The sum is a double because 1600 squared samples
        // can overflow 32 bits.
        heard = std::sqrt(sum / static_cast<double>(buffer.size())) > 1000;
    }
    EXPECT_TRUE(heard);
    // There is no fixture here, so the test ends the core itself, in the same order as the
    // fixture's TearDown.
    core.StopCommandWorker();
    core.Reset();
}

}  // namespace
}  // namespace torvex
