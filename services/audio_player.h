#pragma once

#include <string>
#include <utility>

namespace torvex {

class CommandWorker;

// TODO(scaffold): the player and recorder shared by ring tones, alerts, voicemail and the radio.
// Its own issue replaces this; until then Init fails, so the core keeps no player and every
// sound silently does nothing.
class AudioPlayer {
public:
    AudioPlayer(CommandWorker* /*worker*/, std::string /*registry_root*/) {}
    virtual ~AudioPlayer() = default;

    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    virtual bool Init() { return false; }
    virtual void Shutdown() {}
    // Stops the ring tones and alerts that are playing.
    virtual void StopAlerts() {}

    // The busy signal (alert 1).
    void SetAlert1File(std::string path) { alert1_file_ = std::move(path); }
    const std::string& Alert1File() const { return alert1_file_; }

private:
    std::string alert1_file_;
};

}  // namespace torvex
