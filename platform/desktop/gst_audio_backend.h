#pragma once

#include <memory>
#include <string>

#include "platform/audio_backend.h"
#include "platform/desktop/pulse_audio_devices.h"

namespace torvex::platform {

// Starts GStreamer once for the process, which reads or builds its plug-in registry (a second or
// more in a new home); later callers wait for the first. True when GStreamer runs.
bool InitGstreamer();

// The desktop's audio backend: a GStreamer pipeline per playing stream (the sound decoded by
// decodebin, converted, set to the backend's volume and played by pulsesink on the chosen
// PulseAudio sink), with a thread of its own that watches the pipelines for their ends, starting
// looped ones anew. Sounds from memory and files are only checked when created and reach the sound
// server only while they play. Records through the audio devices.
class GstAudioBackend : public AudioBackend {
public:
    // server: the PulseAudio server ("unix:/path/native"), empty for the default; devices name
    // the sinks by index.
    GstAudioBackend(std::string server, PulseAudioDevices& devices);
    ~GstAudioBackend() override;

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
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
