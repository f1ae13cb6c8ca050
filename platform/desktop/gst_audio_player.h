#pragma once

#include <memory>
#include <string>

#include "platform/audio_player.h"
#include "platform/desktop/pulse_audio_devices.h"

namespace torvex::platform {

// The desktop's player: a GStreamer pipeline per playing stream (the sound decoded by decodebin,
// converted, set to the player's volume and played by pulsesink on the chosen PulseAudio sink),
// with a thread of its own that watches the pipelines for their ends, starting looped ones anew.
// Sounds from memory and files are only checked when created and reach the sound server only
// while they play. Records through the audio devices.
class GstAudioPlayer : public AudioPlayer {
public:
    // server: the PulseAudio server ("unix:/path/native"), empty for the default; devices name
    // the sinks by index.
    GstAudioPlayer(std::string server, PulseAudioDevices& devices);
    ~GstAudioPlayer() override;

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
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
