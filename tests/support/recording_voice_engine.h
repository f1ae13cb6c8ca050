/*
 * Stands in for the sound system in tests: it hands out voice engines that journal their calls
 * instead of handling audio. The test sets results, codecs and statuses in one script, lets the
 * tested code obtain engines and use them, then reads the journal. Script and engines are tied by
 * shared ownership, so the journal can still be read after an engine is destroyed.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/headless/scripted_audio_devices.h"
#include "platform/sound_system.h"
#include "platform/voice_engine.h"

namespace torvex::test {

// What a recording engine was asked, one line per operation with its arguments
// ("CreateChannel", "SetRecPort 0 40000 '' ''"), and the results it gives.
struct VoiceEngineScript {
    // Taken by Note, Journal and Clear. The other fields are plain data: set them before engines
    // run on other threads. Since a mutex cannot be copied, neither can the script, which is why
    // it is passed by shared pointer.
    std::mutex lock;
    // Lines of all engines on this script are mixed in call order, with nothing to tell which
    // engine wrote one.
    std::vector<std::string> journal;
    // Results by operation name; 0 for any other (CreateChannel: the next channel number).
    std::map<std::string, int> results;
    // GetCodec's index is the position in this list.
    std::vector<platform::CodecInst> codecs;
    int agc_status = 0;
    int ec_status = 0;

    // Returns a copy made under the lock, so the test can go through it while engines keep
    // writing.
    std::vector<std::string> Journal() {
        std::lock_guard guard(lock);
        return journal;
    }
    // Empties the journal only; results, codecs, statuses and the engines' channel counters stay,
    // so a test can clear between two steps of one call.
    void Clear() {
        std::lock_guard guard(lock);
        journal.clear();
    }
};

// A voice engine that only writes down what it is asked.
class RecordingVoiceEngine : public platform::VoiceEngine {
public:
    // The script must not be null: every operation goes through it.
    explicit RecordingVoiceEngine(std::shared_ptr<VoiceEngineScript> script)
        : script_(std::move(script)) {}

    int Init(int trace, int watchdog, int reserved1, int reserved2, int reserved3,
             int full_duplex) override;
    int Terminate() override;
    int GetNofCodecs() override;
    int GetCodec(int index, platform::CodecInst& codec) override;
    int SetNetworkStatus(int status) override;
    int GetAGCStatus() override;
    int SetAGCStatus(int enable) override;
    int GetECStatus() override;
    int SetECStatus(int enable) override;
    int SetNRStatus(int enable) override;
    int SetNRpolicy(int policy) override;
    int SetDTMFFeedbackStatus(int enable) override;
    int SetSoundDevices(int wave_in, int wave_out) override;
    int CreateChannel() override;
    int DeleteChannel(int channel) override;
    int EnableSRTPReceive(int channel, int cipher_type, int cipher_key_length, int auth_type,
                          int auth_key_length, int auth_tag_length, int security,
                          const std::string& key) override;
    int EnableSRTPSend(int channel, int cipher_type, int cipher_key_length, int auth_type,
                       int auth_key_length, int auth_tag_length, int security,
                       const std::string& key) override;
    int DisableSRTPReceive(int channel) override;
    int DisableSRTPSend(int channel) override;
    int SetRecPort(int channel, int port, const std::string& local_ip,
                   const std::string& multicast_ip) override;
    int SetSendCodec(int channel, const platform::CodecInst& codec) override;
    int SetSendPort(int channel, int port) override;
    int SetSendIP(int channel, const std::string& ip) override;
    int SetVADStatus(int channel, int enable, int mode, int disable_dtx) override;
    int StartListen(int channel) override;
    int StartSend(int channel) override;
    int StartPlayout(int channel) override;
    int StopListen(int channel) override;
    int StopSend(int channel) override;
    int StopPlayout(int channel) override;
    int GetLastError() override;
    int SetSpeakerVolume(int volume) override;
    int SetMicVolume(int volume) override;
    int MuteMic(int channel, int mute) override;
    int PlayPCMAsMicrophone(int channel, const std::string& file, int loop, int mix, int format,
                            float scale) override;
    int StopPlayingFileAsMicrophone(int channel) override;
    int AddToConference(int channel, int enable) override;
    int SendDTMF(int channel, int event, int out_of_band) override;
    int SetDTMFPayloadType(int channel, int payload_type) override;
    int StartRecordingCall(const std::string& file, const platform::CodecInst& codec) override;
    int PauseRecordingCall(int pause) override;
    int StopRecordingCall() override;

private:
    int Note(const std::string& name, const std::string& arguments = {});

    std::shared_ptr<VoiceEngineScript> script_;
    // Counted per engine, not per script: two engines on one script both start with channel 0.
    int next_channel_ = 0;
};

// Scripted devices and recording engines that share one script.
class RecordingSoundSystem : public platform::SoundSystem {
public:
    std::shared_ptr<VoiceEngineScript> script = std::make_shared<VoiceEngineScript>();
    platform::ScriptedAudioDevices devices;
    // When false, MakeVoiceEngine returns null and journals nothing, which lets a test take the
    // path without an engine.
    bool engine_available = true;

    // The reference points into this object, so it must not be used after the sound system is
    // gone.
    platform::AudioDevices& Devices() override { return devices; }
    // Each call makes a new engine owned by the caller; only the script is shared.
    std::unique_ptr<platform::VoiceEngine> MakeVoiceEngine() override {
        if (!engine_available) {
            return nullptr;
        }
        return std::make_unique<RecordingVoiceEngine>(script);
    }
};

}  // namespace torvex::test
