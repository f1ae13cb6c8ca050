#pragma once

#include <cstdint>
#include <string>

namespace torvex::platform {

// One codec as the engine describes it; the payload name is what peers exchange.
struct CodecInst {
    int pltype = 0;
    std::string plname;  // at most 31 characters
    int plfreq = 0;      // Hz
    int pacsize = 0;     // samples per packet
    int channels = 0;
    int rate = 0;  // bits per second

    bool operator==(const CodecInst&) const = default;
};

// Reasons GetLastError gives for the last failed operation.
enum VoiceEngineError : int {
    kVeNoError = 0,
    kVeNotInitialised = 8001,
    kVeBadChannel = 8002,
    kVeBadArgument = 8003,
    kVeSocketError = 8004,
    kVeSoundDeviceError = 8005,
    kVeFileError = 8006,
    kVeSrtpError = 8007,
    kVeCodecError = 8008,
    kVeNotReady = 8009,
};

// The voice engine under every call: channels that send and receive a call's audio over RTP
// and RTCP, optionally protected with SRTP, played out and captured through the sound devices,
// with echo cancellation, noise reduction, gain control, telephone events, a conference mix, a
// file as the microphone and a recording of the call mix. Every operation returns 0 on success
// and -1 on failure (GetLastError then tells why) unless it says otherwise. Any thread; the
// engine serialises its operations itself.
class VoiceEngine {
public:
    virtual ~VoiceEngine() = default;

    // Starts the engine. full_duplex 1 opens capture and playout, 0 playout only; the other
    // values are kept for diagnostics.
    virtual int Init(int trace, int watchdog, int reserved1, int reserved2, int reserved3,
                     int full_duplex) = 0;
    // Ends every channel, recording and file; the engine can be started again.
    virtual int Terminate() = 0;

    virtual int GetNofCodecs() = 0;
    virtual int GetCodec(int index, CodecInst& codec) = 0;

    // The connection speed class; larger values allow more delay in the jitter buffer.
    virtual int SetNetworkStatus(int status) = 0;

    // Automatic gain control, echo cancellation and noise reduction of the microphone; the
    // status getters return 1 or 0.
    virtual int GetAGCStatus() = 0;
    virtual int SetAGCStatus(int enable) = 0;
    virtual int GetECStatus() = 0;
    virtual int SetECStatus(int enable) = 0;
    virtual int SetNRStatus(int enable) = 0;
    // 0 mild to 3 strong suppression.
    virtual int SetNRpolicy(int policy) = 0;
    // With feedback on, a sent telephone event is also heard locally.
    virtual int SetDTMFFeedbackStatus(int enable) = 0;

    // Capture and playout device indexes as the audio devices number them; -1 the default.
    virtual int SetSoundDevices(int wave_in, int wave_out) = 0;

    // The new channel's number, or -1.
    virtual int CreateChannel() = 0;
    virtual int DeleteChannel(int channel) = 0;

    // SRTP for one direction: cipher type 1 (AES counter mode), the key string's first
    // cipher_key_length bytes as master key and salt, auth type 3 (HMAC-SHA1), security 3
    // (encryption and authentication); other values are refused.
    virtual int EnableSRTPReceive(int channel, int cipher_type, int cipher_key_length,
                                  int auth_type, int auth_key_length, int auth_tag_length,
                                  int security, const std::string& key) = 0;
    virtual int EnableSRTPSend(int channel, int cipher_type, int cipher_key_length, int auth_type,
                               int auth_key_length, int auth_tag_length, int security,
                               const std::string& key) = 0;
    virtual int DisableSRTPReceive(int channel) = 0;
    virtual int DisableSRTPSend(int channel) = 0;

    // Binds the channel's RTP port and the RTCP port above it; an empty local address binds
    // every address, multicast is not supported and must be empty.
    virtual int SetRecPort(int channel, int port, const std::string& local_ip,
                           const std::string& multicast_ip) = 0;
    virtual int SetSendCodec(int channel, const CodecInst& codec) = 0;
    // The peer's RTP port and address; media is accepted only from there.
    virtual int SetSendPort(int channel, int port) = 0;
    virtual int SetSendIP(int channel, const std::string& ip) = 0;
    // Voice activity detection; with DTX the channel sends nothing during silence.
    virtual int SetVADStatus(int channel, int enable, int mode, int disable_dtx) = 0;

    virtual int StartListen(int channel) = 0;
    virtual int StartSend(int channel) = 0;
    virtual int StartPlayout(int channel) = 0;
    virtual int StopListen(int channel) = 0;
    virtual int StopSend(int channel) = 0;
    virtual int StopPlayout(int channel) = 0;

    virtual int GetLastError() = 0;

    // 0-255.
    virtual int SetSpeakerVolume(int volume) = 0;
    virtual int SetMicVolume(int volume) = 0;
    virtual int MuteMic(int channel, int mute) = 0;

    // The channel sends the WAV file in place of the microphone; a bare file name is looked up
    // in the engine's sound folder. loop 1 repeats it; mix 1 adds the microphone to it; the
    // format must be 1 (16-bit PCM WAV); scale multiplies the samples. A file that cannot be
    // read still takes the microphone's place, with silence, and the result is -1.
    virtual int PlayPCMAsMicrophone(int channel, const std::string& file, int loop, int mix,
                                    int format, float scale) = 0;
    virtual int StopPlayingFileAsMicrophone(int channel) = 0;

    // With enable 1 the channel hears and is heard by every other channel of the conference.
    virtual int AddToConference(int channel, int enable) = 0;

    // Sends one telephone event (0-15) on a sending channel: out_of_band 1 as RFC 4733 event
    // packets in place of the audio for the event's length, 0 as its tone within the audio.
    virtual int SendDTMF(int channel, int event, int out_of_band) = 0;
    virtual int SetDTMFPayloadType(int channel, int payload_type) = 0;

    // Records what the microphone sends (left) and what the speaker plays (right) into a WAV
    // file; the codec must be "L16" with channels 2; plfreq is the file's rate (8000 or 16000).
    virtual int StartRecordingCall(const std::string& file, const CodecInst& codec) = 0;
    virtual int PauseRecordingCall(int pause) = 0;
    virtual int StopRecordingCall() = 0;
};

}  // namespace torvex::platform
