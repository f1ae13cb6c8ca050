/*
 * Checks AudioPlayer call by call: its sound bank, its two file channels, its alerts and its
 * recorder, and at the end the copying of a wave file to Ogg. The player drives a RecordingOutput,
 * which writes each call as a line into the fixture's journal and numbers its streams from 1, so
 * an expected journal shows both the order of calls and the stream they went to. Each player test
 * calls Init itself, since nothing works before it. The recording tests play the part of the sound
 * device and pass blocks to the callback that the player handed over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/wav_file.h"
#include "services/audio_player.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

// An output that notes every call ("play 3 restart", "loop 3", "stop 3", "free 3") and refuses
// files whose name holds "missing".
class RecordingOutput : public platform::AudioBackend {
public:
    // Keeps a reference to the journal, which therefore has to outlive the output.
    explicit RecordingOutput(std::vector<std::string>& journal) : journal_(journal) {}

    bool Open(int device, int volume) override {
        Note("open " + std::to_string(device) + " " + std::to_string(volume));
        return true;
    }
    void Close() override { Note("close"); }
    platform::AudioHandle CreateMemoryStream(std::vector<uint8_t> data) override {
        // Empty data gives handle 0 and leaves no line in the journal, as does a refused file
        // below.
        return data.empty() ? 0 : Made("memory " + std::string(data.begin(), data.end()));
    }
    platform::AudioHandle CreateFileStream(const std::string& path) override {
        return path.empty() || path.find("missing") != std::string::npos ? 0 : Made("file " + path);
    }
    platform::AudioHandle CreateSourceStream(std::shared_ptr<platform::AudioByteSource>) override {
        return Made("source");
    }
    void Play(platform::AudioHandle h, bool restart) override {
        Note("play " + std::to_string(h) + (restart ? " restart" : ""));
    }
    void SetLoop(platform::AudioHandle h) override { Note("loop " + std::to_string(h)); }
    void Stop(platform::AudioHandle h) override { Note("stop " + std::to_string(h)); }
    void Free(platform::AudioHandle h) override { Note("free " + std::to_string(h)); }
    bool IsActive(platform::AudioHandle h) override { return h != 0; }
    void SetStreamVolume(platform::AudioHandle h, int volume) override {
        Note("volume " + std::to_string(h) + " " + std::to_string(volume));
    }
    std::optional<int64_t> Position(platform::AudioHandle) override { return std::nullopt; }
    std::optional<int64_t> Length(platform::AudioHandle) override { return std::nullopt; }
    bool Seek(platform::AudioHandle h, int64_t position_ms) override {
        Note("seek " + std::to_string(h) + " " + std::to_string(position_ms));
        return h != 0;
    }
    bool StartRecording(int device, RecordProc proc) override {
        Note("record " + std::to_string(device));
        // Kept so that a test can call it with blocks of its own. StopRecording leaves it in
        // place, which lets a test send a block that arrives too late.
        proc_ = std::move(proc);
        return true;
    }
    void StopRecording() override { Note("stop recording"); }

    RecordProc proc_;

private:
    platform::AudioHandle Made(const std::string& what) {
        // The line ends in the handle just given out, such as "file /a.mp3 -> 1", so later lines
        // like "play 1" can be traced to their file.
        Note(what + " -> " + std::to_string(next_));
        return next_++;
    }
    void Note(std::string line) {
        std::lock_guard lock(lock_);
        journal_.push_back(std::move(line));
    }

    std::mutex lock_;
    std::vector<std::string>& journal_;
    platform::AudioHandle next_ = 1;
};

class AudioPlayerTest : public ::testing::Test {
protected:
    // Builds the player but does not initialise it, so that the behaviour before Init can be
    // tested as well.
    AudioPlayerTest() {
        auto output = std::make_unique<RecordingOutput>(journal_);
        output_ = output.get();
        player_ = std::make_unique<AudioPlayer>(nullptr, "Software\\torvex", std::move(output),
                                                [](const std::string&) {
                                                    // The first and last values reach the output when
                                                    // Init opens it, as "open 2 80".
                                                    return AudioPlayerDevices{2, 1, 80};
                                                });
    }

    // Also called with its result dropped, to forget the calls of a test's preparation.
    std::vector<std::string> TakeJournal() { return std::exchange(journal_, {}); }

    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static uint32_t U32At(const std::string& bytes, std::size_t at) {
        uint32_t value = 0;
        // Copied bytewise because the offset need not be aligned. The bytes are taken in the
        // machine's own order, so the expected values assume a little-endian one.
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    }

    testing::TempFolder folder_;
    // Declared before the player so that it still exists while the player and its output are being
    // destroyed, as calls made then are noted too.
    std::vector<std::string> journal_;
    RecordingOutput* output_ = nullptr;
    std::unique_ptr<AudioPlayer> player_;
};

TEST_F(AudioPlayerTest, NothingHappensBeforeInit) {
    EXPECT_FALSE(player_->LoadSound(0, {'r'}));
    EXPECT_FALSE(player_->PlayFile("/ring.wav", true));
    EXPECT_FALSE(player_->PlayOnChannel1("/song.mp3", false));
    EXPECT_FALSE(player_->SetRecordFile("/x.wav"));
    player_->PlaySound(0, true);
    EXPECT_FALSE(player_->IsChannel1Active());
    EXPECT_TRUE(TakeJournal().empty());
    // A player built without an output cannot be initialised.
    EXPECT_FALSE(AudioPlayer(nullptr, "root").Init());
}

TEST_F(AudioPlayerTest, SoundBankKeepsTheFirstSoundAndLoopsAsAsked) {
    ASSERT_TRUE(player_->Init());
    // A second Init is refused and does not open the output again; the journal below holds a
    // single "open".
    EXPECT_FALSE(player_->Init());
    ASSERT_TRUE(player_->LoadSound(2, {'r', 'i', 'n', 'g'}));
    // Loading a used id reports success but keeps the old sound: no second "memory" line appears
    // and "ring" goes on playing.
    EXPECT_TRUE(player_->LoadSound(2, {'o', 't', 'h', 'e', 'r'}));
    EXPECT_FALSE(player_->LoadSound(3, {}));
    // An id with no sound is passed over without a call to the output.
    player_->PlaySound(99, false);
    player_->PlaySound(2, true);
    player_->PlaySound(2, false);
    player_->StopSound(2);
    EXPECT_EQ(TakeJournal(),
              (std::vector<std::string>{"open 2 80", "memory ring -> 1", "play 1 restart", "loop 1",
                                        "play 1 restart", "stop 1"}));
}

TEST_F(AudioPlayerTest, TheMediaChannelsVolumeHoldsForItsFileAndTheFilesAfterIt) {
    ASSERT_TRUE(player_->Init());
    // Before any file: kept, and given to the next file before it sounds.
    player_->SetChannel1Volume(140);
    // Volumes are held within 0 to 100: 140 becomes 100 here, and -5 becomes 0 further down.
    EXPECT_EQ(player_->Channel1Volume(), 100);
    player_->SetChannel1Volume(30);
    EXPECT_FALSE(player_->SeekChannel1(500));
    TakeJournal();
    ASSERT_TRUE(player_->PlayOnChannel1("/a.mp3", false));
    player_->SetChannel1Volume(-5);
    EXPECT_TRUE(player_->SeekChannel1(2500));
    // The other channels keep their full volume.
    ASSERT_TRUE(player_->PlayOnChannel2("/mail.wav", false));
    // "volume 1 30" comes before "play 1" so that the file does not start at the wrong loudness.
    // The second channel gets no volume line.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{
                                 "file /a.mp3 -> 1", "volume 1 30", "play 1 restart", "volume 1 0",
                                 "seek 1 2500", "file /mail.wav -> 2", "play 2 restart"}));
}

TEST_F(AudioPlayerTest, StopAlertsStopsRingBackRingAndIncomingRingThenTheRingTone) {
    ASSERT_TRUE(player_->Init());
    // Loaded in id order so that bank id n becomes stream n + 1, which the expected stops rely on.
    for (int32_t id : {0, 1, 2}) {
        player_->LoadSound(id, {static_cast<uint8_t>('0' + id)});
    }
    ASSERT_TRUE(player_->PlayFile("/tones/ring.mp3", true));
    TakeJournal();
    player_->StopAlerts();
    // Bank 0 is stream 1, bank 1 stream 2, bank 2 stream 3, the ring tone stream 4.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"stop 2", "stop 1", "stop 3", "stop 4"}));
}

TEST_F(AudioPlayerTest, AReplacedStreamIsFreedAndAFileThatCannotPlayStartsNothing) {
    ASSERT_TRUE(player_->Init());
    // Merely stores the path. The file is opened when PlayAlert1 is called, which is why it
    // becomes stream 3, after both media files.
    player_->SetAlert1File("/busy.wav");
    TakeJournal();
    ASSERT_TRUE(player_->PlayOnChannel1("/a.mp3", false));
    // The new stream is made, played and looped before the old one is freed, hence "free 1" after
    // "loop 2".
    ASSERT_TRUE(player_->PlayOnChannel1("/b.mp3", true));
    EXPECT_FALSE(player_->PlayOnChannel2("/missing.mp3", false));
    EXPECT_FALSE(player_->IsChannel2Active());
    player_->PlayAlert1();
    // No file was set for this alert, so nothing is noted.
    player_->PlayAlert2();
    EXPECT_EQ(TakeJournal(),
              (std::vector<std::string>{"file /a.mp3 -> 1", "play 1 restart", "file /b.mp3 -> 2",
                                        "play 2 restart", "loop 2", "free 1", "file /busy.wav -> 3",
                                        "play 3 restart"}));
    EXPECT_TRUE(player_->IsChannel1Active());
}

TEST_F(AudioPlayerTest, AOneSecondRecordingIsAWaveFileOfThatLength) {
    ASSERT_TRUE(player_->Init());
    const std::string path = (folder_.Path() / "vm.wav").string();
    ASSERT_TRUE(player_->SetRecordFile(path));
    ASSERT_TRUE(player_->InitRecorder(path));
    // While the recorder is open, neither a second InitRecorder nor another file name is accepted.
    EXPECT_FALSE(player_->InitRecorder(path));
    EXPECT_FALSE(player_->SetRecordFile(path));
    ASSERT_TRUE(player_->StartRecording());
    // A tenth of a second: 44100 frames of 2 channels with 2 bytes each are 176400 bytes a second,
    // so ten blocks make one second.
    const std::vector<uint8_t> block(17640, 0x11);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(output_->proc_(block));
    }
    player_->EndRecording(true);
    // Ending the recording writes the file but leaves the recorder open; StopRecording closes it.
    EXPECT_TRUE(player_->RecorderOpen());
    const std::string file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 176400u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 176444 - 8 = 176436.
    EXPECT_EQ(U32At(file, 4), 176436u);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(U32At(file, 24), 44100u);
    EXPECT_EQ(U32At(file, 28), 176400u);
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(U32At(file, 40), 176400u);
    const std::optional<platform::WavData> wav = platform::ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 2);
    // Counts the samples of both channels: 176400 bytes / 2 = 88200, that is 44100 frames.
    EXPECT_EQ(wav->samples.size(), 88200u);

    player_->StopRecording();
    EXPECT_FALSE(player_->RecorderOpen());
    // Stopping after EndRecording(true) keeps the finished file, whereas stopping an unfinished
    // recording removes it.
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(AudioPlayerTest, TheRecordBufferGrowsWhenABlockFillsItExactly) {
    ASSERT_TRUE(player_->Init());
    ASSERT_TRUE(player_->StartRecording());
    EXPECT_EQ(player_->RecordBufferBytes(), 200000u);
    // The buffer also holds the 44 header bytes, so this block fills it to 199999 of 200000 and it
    // stays. One more byte fills it exactly, and it grows to 400000. The 450000 bytes after that
    // bring the total to 650000, which needs 800000.
    ASSERT_TRUE(output_->proc_(std::vector<uint8_t>(200000 - 44 - 1)));
    EXPECT_EQ(player_->RecordBufferBytes(), 200000u);
    ASSERT_TRUE(output_->proc_(std::vector<uint8_t>(1)));
    EXPECT_EQ(player_->RecordBufferBytes(), 400000u);
    ASSERT_TRUE(output_->proc_(std::vector<uint8_t>(450000)));
    EXPECT_EQ(player_->RecordBufferBytes(), 800000u);
}

TEST_F(AudioPlayerTest, ARecordingThatIsStoppedLeavesNoFile) {
    ASSERT_TRUE(player_->Init());
    const std::string path = (folder_.Path() / "vm.wav").string();
    // An older file at the path does not survive either: the test expects the path to be gone
    // after the stop.
    std::ofstream(path) << "old";
    ASSERT_TRUE(player_->InitRecorder(path));
    ASSERT_TRUE(player_->StartRecording());
    ASSERT_TRUE(output_->proc_(std::vector<uint8_t>(1000)));
    player_->StopRecording();
    EXPECT_FALSE(std::filesystem::exists(path));
    // The recording has ended: later blocks are refused.
    EXPECT_FALSE(output_->proc_(std::vector<uint8_t>(1000)));
}

TEST_F(AudioPlayerTest, AWaveFileIsCopiedToOggBesideIt) {
    const std::string path = (folder_.Path() / "a.wav").string();
    {
        // The inner block ends the writer's life before the encoder opens the file.
        platform::WavWriter writer;
        ASSERT_TRUE(writer.Open(path, 44100, 2));
        std::vector<int16_t> samples(88200);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // A sawtooth that peaks at 99 * 200 = 19800, well within 16 bits. The 88200 samples
            // are one second of stereo.
            samples[i] = static_cast<int16_t>((i % 100) * 200);
        }
        ASSERT_TRUE(writer.Write(samples));
    }
    ASSERT_TRUE(EncodeWavToOgg(path));
    const std::string ogg = ReadFile(path + ".ogg");
    // An Ogg stream starts with this mark, and the name of the codec stands in its first header.
    EXPECT_EQ(ogg.substr(0, 4), "OggS");
    EXPECT_NE(ogg.find("vorbis"), std::string::npos);
    EXPECT_FALSE(EncodeWavToOgg((folder_.Path() / "none.wav").string()));
    // A source that cannot be read must not leave an empty copy behind.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "none.wav.ogg"));
}

}  // namespace
}  // namespace torvex
