#pragma once

#include <cstdlib>
#include <string>
#include <utility>

namespace torvex {

class AudioPlayer;

// TODO(scaffold): the owner of the voice engine's channels. Its own issue replaces this; until
// then no engine starts, so calls cannot carry media.
class MediaManager {
public:
    MediaManager() = default;
    virtual ~MediaManager() = default;

    MediaManager(const MediaManager&) = delete;
    MediaManager& operator=(const MediaManager&) = delete;

    // The user's local address, given right after construction.
    void SetLocalIp(std::string local_ip) { local_ip_ = std::move(local_ip); }
    const std::string& LocalIp() const { return local_ip_; }

    // Starts the engine with the sound devices saved below the registry root; false: none runs.
    virtual bool Init(const std::string& /*registry_root*/) { return false; }
    virtual void Shutdown() {}

    // The user's connection speed ("0" fastest to "3" dial-up) for the engine's network status:
    // its leading decimal number. Kept until an engine exists to take it.
    virtual void SetNetworkStatus(const std::string& speed) {
        network_status_ = std::strtol(speed.c_str(), nullptr, 10);
    }
    long NetworkStatus() const { return network_status_; }

    // The player that plays ring and alert sounds for calls; null detaches it.
    void SetAudioPlayer(AudioPlayer* player) { audio_player_ = player; }
    AudioPlayer* GetAudioPlayer() const { return audio_player_; }

private:
    std::string local_ip_;
    AudioPlayer* audio_player_ = nullptr;
    long network_status_ = 0;
};

}  // namespace torvex
