#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings.h"

namespace torvex {

class CommandTable;
class AudioPlayer;
class CommandWorker;

namespace test {
class AppCoreProbe;
}

// The program's sounds in a session: the audio player (made at sign-in, shut down at the reset),
// the sound bank it holds, the user's ring tone per contact with its list file, and the media
// and voice-mail channels. Without a player every sound does nothing (or answers false).
//
// Its lock guards the ring-tone map and its list file; it is never held while the host is
// called. The player has a lock of its own.
class SoundBank {
public:
    // What the bank needs of the core that owns it.
    class Host {
    public:
        virtual ~Host() = default;
        // One of the user's settings ("WCSM": IM sounds play unless it is "0").
        virtual std::string Setting(SettingSlot slot) const = 0;
        // The signed-in user's ring-tone list file.
        virtual std::string RingToneListFile() const = 0;
    };

    explicit SoundBank(std::unique_ptr<Host> host);
    ~SoundBank();

    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    // Keeps the player when it initialises, with the file of the first alert; false, keeping
    // none, when it does not.
    bool StartPlayer(std::unique_ptr<AudioPlayer> player, std::string alert_file);
    // The session's player; null when there is none.
    AudioPlayer* Player() const { return player_.get(); }
    // Shuts the player down and forgets the ring tones.
    void Reset();

    bool LoadSound(uint32_t id, std::vector<uint8_t> data);
    // Fills the bank from the program's WAVE resources.
    void LoadSoundBank();
    // Plays a bank entry once.
    void PlaySoundEntry(int32_t sound_id);
    void PlayContactOnlineSound();
    // Unless the "WCSM" setting is "0".
    void PlayImSound();
    // The contact's ring tone looped, or bank sound 0 when it has none or it cannot play.
    void PlayContactRingTone(const std::string& login);
    void PlayRingBack();
    void PlayRing();

    // The ring tone of the login; empty when it has none.
    std::string GetRingTone(const std::string& login);
    // An empty file removes the login's ring tone. The list file is rewritten on every change;
    // one that cannot be written leaves the change in memory only. Always true.
    bool SetRingTone(const std::string& login, const std::string& file);
    // Adds the ring tones of the list file; an entry already there stays.
    void LoadRingTones();

    bool PlayMediaFile(const std::string& path, bool loop);
    // StopMediaFile leaves the file where it was; this plays it on from there.
    void StopMediaFile();
    void ResumeMediaFile();
    bool IsMediaFilePlaying();
    // The media file's volume (0-100) and place in milliseconds; 100 and none without a player.
    void SetMediaVolume(int volume);
    int MediaVolume() const;
    std::optional<int64_t> MediaPosition();
    std::optional<int64_t> MediaLength();
    bool SeekMediaFile(int64_t position_ms);
    // The radio's volume, 0-100; 100 without a player.
    void SetRadioVolume(int volume);
    int RadioVolume() const;
    bool PlayVoicemailFile(const std::string& path, bool loop);
    void StopVoicemailFile();
    bool IsVoicemailPlaying();

private:
    // Tests stand a player of their own in.
    friend class test::AppCoreProbe;

    std::unique_ptr<Host> host_;
    std::unique_ptr<AudioPlayer> player_;
    std::mutex ring_tones_lock_;
    // Hashed login -> ring-tone file.
    std::map<std::string, std::string> ring_tones_;
};

}  // namespace torvex
