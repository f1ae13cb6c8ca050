#pragma once

#include <memory>
#include <string>
#include <utility>

#include "calls/media_endpoint.h"
#include "platform/registry.h"
#include "platform/sound_system.h"

namespace torvex {

class AudioPlayer;
class VoiceEngineAdapter;

// The calls' way to the voice engine: one per signed-in session. It turns each call step (open
// a channel, connect, hold, resume, mute, end, record, telephone events) into engine
// operations through its adapter. Every operation does nothing before Init succeeded and after
// Shutdown. No lock of its own: callers hold the calls lock where they share a call.
class MediaManager {
public:
    static constexpr int kInitialSpeakerVolume = 191;
    static constexpr int kInitialMicVolume = 255;

    // Without a sound system no engine can start.
    MediaManager(platform::SoundSystem* sound, platform::Registry& registry);
    virtual ~MediaManager();

    MediaManager(const MediaManager&) = delete;
    MediaManager& operator=(const MediaManager&) = delete;

    // The network-status text: the user's local address, given right after construction.
    void SetLocalIp(std::string local_ip) { local_ip_ = std::move(local_ip); }
    const std::string& LocalIp() const { return local_ip_; }

    // Starts the engine with the sound devices and volumes saved below the registry root (none
    // read when it is empty). False when no engine runs.
    virtual bool Init(const std::string& registry_root);
    virtual void Shutdown();
    bool Started() const { return adapter_ != nullptr; }

    // Hands the text's leading decimal number to the engine; the stored text stays.
    virtual void SetNetworkStatus(const std::string& text);

    // Creates (with create) and prepares the call's channel: SRTP when both ends carry key
    // texts, the receive port on the local end's address, the volumes. False when a step failed or
    // no engine runs.
    bool OpenChannel(CallMedia& media, bool create);
    // Chooses the codec and starts receiving, sending and playout; false when a step failed.
    bool StartCall(const CallMedia& media);
    // Stops the channel and deletes it; the engine's result of the deletion, or 0 without an
    // engine.
    int StopCall(CallMedia& media);
    // Hold music to the peer and nothing to the user; a conference leg only falls silent.
    void Hold(const CallMedia& media, bool conference_leg);
    // Undoes Hold; false when the call's media did not start again.
    bool Resume(CallMedia& media);
    void MuteMic(const CallMedia& media);
    void UnmuteMic(const CallMedia& media);
    void AddToConference(int channel);
    // The provider's payload type of telephone events on a provider call's channel.
    void SetDtmfPayloadType(int channel);
    // One telephone event for "0"-"9", "*", "#", "A"-"D"; nothing for any other key.
    void SendDtmf(int channel, char key);

    // 0-255; stored and given to the engine.
    void SetSpeakerVolume(int volume);
    void SetMicVolume(int volume);
    int SpeakerVolume() const { return speaker_volume_; }
    int MicVolume() const { return mic_volume_; }

    // The call mix into a WAV file; one recording at a time. The channel is not used: the
    // engine records every call. False when the engine refused.
    bool StartRecording(const std::string& path, int channel);
    void StopRecording(int channel);
    void PauseRecording(bool pause);

    // The player whose ring tones and alerts stop when media starts; null detaches it.
    void SetAudioPlayer(AudioPlayer* player) { audio_player_ = player; }
    AudioPlayer* GetAudioPlayer() const { return audio_player_; }

    // The codec both ends speak: the common one, else "iLBC" when either names it, else
    // "IPCMWB".
    static std::string ChooseCodec(const std::string& local, const std::string& remote);
    // The telephone event of a key, -1 for none.
    static int DtmfEvent(char key);

private:
    void ApplySoundDevices(const std::string& registry_root);
    bool ApplyVolumes();
    void StopAlerts();

    platform::SoundSystem* sound_;
    platform::Registry& registry_;
    std::string local_ip_;
    std::unique_ptr<VoiceEngineAdapter> adapter_;
    int speaker_volume_ = kInitialSpeakerVolume;
    int mic_volume_ = kInitialMicVolume;
    AudioPlayer* audio_player_ = nullptr;
};

}  // namespace torvex
