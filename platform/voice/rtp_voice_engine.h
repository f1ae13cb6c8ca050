#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/sound_device.h"
#include "platform/voice_engine.h"

namespace torvex::platform {

// The voice engine of both platforms: RTP and RTCP over UDP, SRTP, G.711, G.729 and Opus, the
// speex jitter buffer, echo canceller and preprocessor, all driven by one media loop that the
// sound device paces with 20 ms frames.
class RtpVoiceEngine : public VoiceEngine {
public:
    struct Options {
        // Makes the sound device when media starts; a device that cannot start is replaced
        // by silence so that calls go on without sound.
        SoundDeviceFactory devices;
        // Where bare file names given to PlayPCMAsMicrophone are looked up.
        std::string sound_folder;
        // Each telephone event received (channel, event 0-15), on the media loop's thread, with
        // no engine lock held.
        std::function<void(int channel, int event)> on_telephone_event;
    };

    explicit RtpVoiceEngine(Options options);
    ~RtpVoiceEngine() override;

    RtpVoiceEngine(const RtpVoiceEngine&) = delete;
    RtpVoiceEngine& operator=(const RtpVoiceEngine&) = delete;

    int Init(int trace, int watchdog, int reserved1, int reserved2, int reserved3,
             int full_duplex) override;
    int Terminate() override;
    int GetNofCodecs() override;
    int GetCodec(int index, CodecInst& codec) override;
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
    int SetSendCodec(int channel, const CodecInst& codec) override;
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
    int StartRecordingCall(const std::string& file, const CodecInst& codec) override;
    int PauseRecordingCall(int pause) override;
    int StopRecordingCall() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
