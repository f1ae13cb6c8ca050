#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_backend.h"
#include "platform/audio_devices.h"
#include "platform/capture_recorder.h"

namespace torvex::platform {

// The display-free program's audio backend: each time a stream starts, its bytes are written to a
// new file "<n>.snd" in the sink folder (nothing is written without one), a source stream's as they
// arrive, up to kMaxSinkBytes per file. A WAVE sound counts as playing for its length, a looped
// one until it is stopped; other sounds end at once. Records through the audio devices.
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
    bool StartRecording(int input_device, RecordProc proc) override;
    void StopRecording() override;

private:
    struct Stream {
        std::vector<uint8_t> data;
        std::chrono::steady_clock::duration length{};
        std::shared_ptr<AudioByteSource> source;
        std::thread copier;
        bool loop = false;
        bool playing = false;
        std::chrono::steady_clock::time_point started;
    };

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
