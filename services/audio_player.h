#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_backend.h"

namespace torvex {

class CommandWorker;
class RadioStream;
class RadioStreamThread;

// The saved sound devices the player starts with.
struct AudioPlayerDevices {
    int speaker_index = -1;     // -1: the default output
    int microphone_index = -1;  // -1: the default input
    int speaker_volume = 100;   // percent
};

// The player and recorder shared by ring tones, alerts, the media player, voicemail and the
// internet radio: a bank of sounds held in memory, a main file stream, two alert streams, two
// general channels, a recorder writing RIFF/WAVE files, and the radio stream with its reader.
// One lock guards its state; any thread.
class AudioPlayer {
public:
    // Reads the saved devices below the registry root.
    using DeviceLoader = std::function<AudioPlayerDevices(const std::string& registry_root)>;

    static constexpr uint32_t kRecordBlockBytes = 200000;
    static constexpr std::size_t kWavHeaderBytes = 44;

    // Without an output, Init fails and the owner keeps no player.
    AudioPlayer(CommandWorker* owner, std::string registry_root,
                std::unique_ptr<platform::AudioBackend> output = nullptr,
                DeviceLoader load_devices = nullptr);
    virtual ~AudioPlayer();

    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Opens the saved output at the saved volume. False when already initialised or when there is
    // no usable output.
    virtual bool Init();
    virtual void Shutdown();

    // Sound bank. LoadSound keeps the first sound of an id.
    bool LoadSound(int32_t id, std::vector<uint8_t> data);
    void PlaySound(int32_t id, bool loop);
    void StopSound(int32_t id);

    // A short sound of its own (a nudge), on a stream that the next one replaces.
    bool StartStream(const std::string& path, bool loop);

    // The caller's ring tone and other files on the main file stream.
    bool PlayFile(const std::string& path, bool loop);
    void StopFile();
    void PlayAlert1();
    void PlayAlert2();
    void StopAlert1();
    void StopAlert2();
    // Channel 1 is the media player's, channel 2 voicemail's.
    bool PlayOnChannel1(const std::string& path, bool loop);
    bool PlayOnChannel2(const std::string& path, bool loop);
    void StopChannel1();
    // Plays channel 1's stream on from where StopChannel1 left it.
    void ResumeChannel1();
    void StopChannel2();
    bool IsChannel1Active();
    bool IsChannel2Active();
    // Channel 1's volume, 0-100, for what plays there now and later.
    void SetChannel1Volume(int volume);
    int Channel1Volume() const;
    // Where channel 1's file stands and how long it lasts, in milliseconds; none while nothing
    // plays or is paused there.
    std::optional<int64_t> Channel1Position();
    std::optional<int64_t> Channel1Length();
    // Moves channel 1's file, playing or paused, to that place; false when nothing is there.
    bool SeekChannel1(int64_t position_ms);
    // Stops the ring, ring-back and incoming-ring sounds (ids 1, 0, 2) and the ring tone.
    virtual void StopAlerts();

    // The busy signal (alert 1).
    void SetAlert1File(std::string path);
    std::string Alert1File() const;

    // Recorder: SetRecordFile (optional), InitRecorder, StartRecording, then EndRecording(true)
    // to keep or StopRecording to discard.
    bool SetRecordFile(const std::string& path);
    bool InitRecorder(const std::string& path);
    bool StartRecording();
    void EndRecording(bool keep);
    void StopRecording();
    bool RecorderOpen() const;
    // The record buffer's size now: always the smallest multiple of kRecordBlockBytes above the
    // recorded length.
    std::size_t RecordBufferBytes() const;

    // Radio. PlayRadio starts a reader for the addresses; its statuses carry the generation
    // RadioGeneration returns afterwards.
    bool PlayRadio(CommandWorker* owner, std::list<std::string> urls);
    void StopRadio();
    // Ends the reader of that generation once it has finished; nothing for an older one.
    void StopRadioThread(uint64_t generation);
    // The radio's volume, 0-100, for the station that plays and those after it.
    void SetRadioVolume(int volume);
    int RadioVolume() const;
    // True while the generation is the radio's current one: its statuses still count.
    bool IsCurrentRadio(uint64_t generation) const;
    uint64_t RadioGeneration() const;
    // The radio stream's buffer; tests make it small.
    void SetRadioBufferBytes(std::size_t bytes);

    // For the reader, each with the reader's generation (nothing is done for another).
    std::size_t RadioBufferBytes() const;
    bool SetRadioStream(uint64_t generation, std::shared_ptr<RadioStream> stream);
    std::optional<uint32_t> RadioFill(uint64_t generation) const;
    void StartMetaSync(uint64_t generation);
    void PlayRadioStream(uint64_t generation);

private:
    platform::AudioHandle StartStreamLocked(const std::string& path, bool loop, int volume);
    // Plays a stream kept in `slot` at that volume, freeing the stream it replaces.
    bool PlayOnSlot(platform::AudioHandle& slot, const std::string& path, bool loop,
                    int volume = 100);
    void StopHandle(const platform::AudioHandle& slot);
    // Keeps the volume (clamped to 0-100) for the slot's streams and gives it to the one there.
    void SetVolume(int& kept, const platform::AudioHandle& slot, int volume);
    void OnMetaTags(uint64_t generation, std::string_view meta);
    bool AppendSamples(std::span<const uint8_t> block);
    void DropRecordingLocked();
    void FreeRadioStreamLocked();

    mutable std::mutex lock_;
    bool initialised_ = false;
    std::unique_ptr<platform::AudioBackend> output_;
    DeviceLoader load_devices_;
    AudioPlayerDevices devices_;
    std::map<int32_t, platform::AudioHandle> bank_;
    platform::AudioHandle main_file_stream_ = 0;
    std::string alert1_file_;
    platform::AudioHandle alert1_stream_ = 0;
    std::string alert2_file_;
    platform::AudioHandle alert2_stream_ = 0;
    platform::AudioHandle channel1_stream_ = 0;
    platform::AudioHandle channel2_stream_ = 0;
    int channel1_volume_ = 100;
    platform::AudioHandle short_stream_ = 0;
    bool recording_ = false;
    std::vector<uint8_t> record_buffer_;
    uint32_t record_length_ = 0;
    std::string record_file_;
    bool recorder_open_ = false;
    platform::AudioHandle radio_stream_ = 0;
    std::shared_ptr<RadioStream> radio_source_;
    std::unique_ptr<RadioStreamThread> radio_reader_;
    uint64_t radio_generation_ = 0;
    int radio_volume_ = 100;
    std::size_t radio_buffer_bytes_;
    CommandWorker* owner_;
    const std::string registry_root_;
};

// Writes "<wav path>.ogg" (a.wav gives a.wav.ogg) from a WAV or AIFF file. False, with no copy
// left, when the file cannot be read or encoded or the copy cannot be written.
bool EncodeWavToOgg(const std::string& wav_path);

}  // namespace torvex
