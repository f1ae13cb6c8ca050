#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_backend.h"
#include "platform/audio_devices.h"
#include "platform/capture_recorder.h"

namespace torvex::platform {

// The display-free program's audio backend: each time a stream starts, its bytes are written to a
// new file "<n>.snd" in the sink folder (nothing is written without one), a source stream's as they
// arrive, up to kMaxSinkBytes per file; a WAVE sound below full volume is written with its samples
// scaled. A WAVE sound counts as playing for its length, a looped one until it is stopped, and
// keeps its place while stopped and when moved; other sounds end at once. Records through the
// audio devices.
class FileAudioBackend : public AudioBackend {
public:
    static constexpr std::size_t kMaxSinkBytes = 16u << 20;
    static constexpr std::size_t kMaxFileBytes = 64u << 20;

    FileAudioBackend(AudioDevices& devices, std::string sink_folder);
    ~FileAudioBackend() override;

    bool Open(int output_device, int volume) override;
    void Close() override;
    AudioHandle CreateMemoryStream(std::vector<uint8_t> data) override;
    AudioHandle CreateFileStream(const std::string& path) override;
    AudioHandle CreateSourceStream(std::shared_ptr<AudioByteSource> source) override;
    void Play(AudioHandle stream, bool restart) override;
    void SetLoop(AudioHandle stream) override;
    void Stop(AudioHandle stream) override;
    void Free(AudioHandle stream) override;
    bool IsActive(AudioHandle stream) override;
    void SetStreamVolume(AudioHandle stream, int volume) override;
    std::optional<int64_t> Position(AudioHandle stream) override;
    std::optional<int64_t> Length(AudioHandle stream) override;
    bool Seek(AudioHandle stream, int64_t position_ms) override;
    bool StartRecording(int input_device, RecordProc proc) override;
    void StopRecording() override;

private:
    struct Stream {
        std::vector<uint8_t> data;
        std::chrono::steady_clock::duration length{};
        std::shared_ptr<AudioByteSource> source;
        std::thread copier;
        int volume = 100;
        bool loop = false;
        bool playing = false;
        // When the sound would have started, had it played without a break to where it stands.
        std::chrono::steady_clock::time_point started;
        // Where a stopped sound was left; none once it plays again from its beginning.
        std::optional<std::chrono::steady_clock::duration> held;
    };

    // Where a WAVE sound that plays or is held stands; none for others and once it has ended.
    static std::optional<std::chrono::steady_clock::duration> PlaceOf(const Stream& stream);

    AudioHandle Add(std::unique_ptr<Stream> stream);
    // The next sink file's path; empty without a sink folder.
    std::string NextSinkPath();
    void Release(std::unique_ptr<Stream> stream);

    std::string sink_folder_;
    CaptureRecorder recorder_;
    std::mutex lock_;
    bool open_ = false;
    AudioHandle next_handle_ = 1;
    uint32_t next_sink_ = 1;
    std::map<AudioHandle, std::unique_ptr<Stream>> streams_;
};

}  // namespace torvex::platform
