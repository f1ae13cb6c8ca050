/*
 * Turns each voice engine call into one line of a shared journal and a scripted answer; no sound
 * is played and nothing is sent. The operations write their arguments as text separated by spaces
 * and pass it with their own name to Note, which adds the line and looks up the result under that
 * name. A few getters journal the call but answer from other script fields or with a fixed number,
 * and CreateChannel counts channels itself unless a nonzero result is scripted. The script's lock
 * is held only inside Note.
 */
#include "tests/support/recording_voice_engine.h"

#include <sstream>

namespace torvex::test {

// Line and result are handled under one lock, so calls from several threads give whole lines in a
// single order. The mutex is not recursive: a caller that already holds the script's lock must not
// come here. Results are keyed by the bare name, so one scripted for StartSend applies to every
// channel.
int RecordingVoiceEngine::Note(const std::string& name, const std::string& arguments) {
    std::lock_guard guard(script_->lock);
    // With no arguments the line is the bare name without a trailing space, so a test can compare
    // it with "Terminate" exactly.
    script_->journal.push_back(arguments.empty() ? name : name + " " + arguments);
    // Unlike operator[], find adds no entry for a name the test did not script.
    const auto found = script_->results.find(name);
    return found == script_->results.end() ? 0 : found->second;
}

int RecordingVoiceEngine::Init(int trace, int watchdog, int reserved1, int reserved2, int reserved3,
                               int full_duplex) {
    return Note("Init", std::to_string(trace) + " " + std::to_string(watchdog) + " " +
                            std::to_string(reserved1) + " " + std::to_string(reserved2) + " " +
                            std::to_string(reserved3) + " " + std::to_string(full_duplex));
}

int RecordingVoiceEngine::Terminate() {
    return Note("Terminate", {});
}

int RecordingVoiceEngine::SetNetworkStatus(int status) {
    return Note("SetNetworkStatus", std::to_string(status));
}

// Only journaled: GetAGCStatus goes on answering with the script's agc_status, whatever is set
// here.
int RecordingVoiceEngine::SetAGCStatus(int enable) {
    return Note("SetAGCStatus", std::to_string(enable));
}

int RecordingVoiceEngine::SetECStatus(int enable) {
    return Note("SetECStatus", std::to_string(enable));
}

int RecordingVoiceEngine::SetNRStatus(int enable) {
    return Note("SetNRStatus", std::to_string(enable));
}

int RecordingVoiceEngine::SetNRpolicy(int policy) {
    return Note("SetNRpolicy", std::to_string(policy));
}

int RecordingVoiceEngine::SetDTMFFeedbackStatus(int enable) {
    return Note("SetDTMFFeedbackStatus", std::to_string(enable));
}

int RecordingVoiceEngine::SetSoundDevices(int wave_in, int wave_out) {
    return Note("SetSoundDevices", std::to_string(wave_in) + " " + std::to_string(wave_out));
}

// The number is not given back: CreateChannel keeps counting up after a deletion.
int RecordingVoiceEngine::DeleteChannel(int channel) {
    return Note("DeleteChannel", std::to_string(channel));
}

int RecordingVoiceEngine::DisableSRTPReceive(int channel) {
    return Note("DisableSRTPReceive", std::to_string(channel));
}

int RecordingVoiceEngine::DisableSRTPSend(int channel) {
    return Note("DisableSRTPSend", std::to_string(channel));
}

int RecordingVoiceEngine::SetSendPort(int channel, int port) {
    return Note("SetSendPort", std::to_string(channel) + " " + std::to_string(port));
}

int RecordingVoiceEngine::SetVADStatus(int channel, int enable, int mode, int disable_dtx) {
    return Note("SetVADStatus", std::to_string(channel) + " " + std::to_string(enable) + " " +
                                    std::to_string(mode) + " " + std::to_string(disable_dtx));
}

int RecordingVoiceEngine::StartListen(int channel) {
    return Note("StartListen", std::to_string(channel));
}

int RecordingVoiceEngine::StartSend(int channel) {
    return Note("StartSend", std::to_string(channel));
}

int RecordingVoiceEngine::StartPlayout(int channel) {
    return Note("StartPlayout", std::to_string(channel));
}

int RecordingVoiceEngine::StopListen(int channel) {
    return Note("StopListen", std::to_string(channel));
}

int RecordingVoiceEngine::StopSend(int channel) {
    return Note("StopSend", std::to_string(channel));
}

int RecordingVoiceEngine::StopPlayout(int channel) {
    return Note("StopPlayout", std::to_string(channel));
}

int RecordingVoiceEngine::SetSpeakerVolume(int volume) {
    return Note("SetSpeakerVolume", std::to_string(volume));
}

int RecordingVoiceEngine::SetMicVolume(int volume) {
    return Note("SetMicVolume", std::to_string(volume));
}

int RecordingVoiceEngine::MuteMic(int channel, int mute) {
    return Note("MuteMic", std::to_string(channel) + " " + std::to_string(mute));
}

int RecordingVoiceEngine::StopPlayingFileAsMicrophone(int channel) {
    return Note("StopPlayingFileAsMicrophone", std::to_string(channel));
}

int RecordingVoiceEngine::AddToConference(int channel, int enable) {
    return Note("AddToConference", std::to_string(channel) + " " + std::to_string(enable));
}

int RecordingVoiceEngine::SendDTMF(int channel, int event, int out_of_band) {
    return Note("SendDTMF", std::to_string(channel) + " " + std::to_string(event) + " " +
                                std::to_string(out_of_band));
}

int RecordingVoiceEngine::SetDTMFPayloadType(int channel, int payload_type) {
    return Note("SetDTMFPayloadType", std::to_string(channel) + " " + std::to_string(payload_type));
}

int RecordingVoiceEngine::PauseRecordingCall(int pause) {
    return Note("PauseRecordingCall", std::to_string(pause));
}

int RecordingVoiceEngine::StopRecordingCall() {
    return Note("StopRecordingCall", {});
}

// The scripted result is dropped here; the count is the size of the script's codec list, so it
// agrees with the indexes GetCodec accepts.
int RecordingVoiceEngine::GetNofCodecs() {
    Note("GetNofCodecs");
    return static_cast<int>(script_->codecs.size());
}

// The call is journaled before the range check, so a bad index shows up too. With two codecs, 0
// and 1 are valid, while -1 and 2 return -1 and leave the caller's codec untouched. A valid index
// fills the codec even when a nonzero result is scripted.
int RecordingVoiceEngine::GetCodec(int index, platform::CodecInst& codec) {
    const int result = Note("GetCodec", std::to_string(index));
    if (index < 0 || index >= static_cast<int>(script_->codecs.size())) {
        return -1;
    }
    codec = script_->codecs[static_cast<size_t>(index)];
    return result;
}

int RecordingVoiceEngine::GetAGCStatus() {
    Note("GetAGCStatus");
    return script_->agc_status;
}

int RecordingVoiceEngine::GetECStatus() {
    Note("GetECStatus");
    return script_->ec_status;
}

// A nonzero scripted result is returned as it is and uses up no number. Otherwise the channels are
// 0, 1, 2 and so on; a scripted 0 means the same as no entry.
int RecordingVoiceEngine::CreateChannel() {
    const int result = Note("CreateChannel");
    return result != 0 ? result : next_channel_++;
}

// The key is written last and in full, so a test can check which key went to which direction by
// comparing this line with the EnableSRTPSend one.
int RecordingVoiceEngine::EnableSRTPReceive(int channel, int cipher_type, int cipher_key_length,
                                            int auth_type, int auth_key_length, int auth_tag_length,
                                            int security, const std::string& key) {
    std::ostringstream arguments;
    arguments << channel << " " << cipher_type << " " << cipher_key_length << " " << auth_type
              << " " << auth_key_length << " " << auth_tag_length << " " << security << " " << key;
    return Note("EnableSRTPReceive", arguments.str());
}

int RecordingVoiceEngine::EnableSRTPSend(int channel, int cipher_type, int cipher_key_length,
                                         int auth_type, int auth_key_length, int auth_tag_length,
                                         int security, const std::string& key) {
    std::ostringstream arguments;
    arguments << channel << " " << cipher_type << " " << cipher_key_length << " " << auth_type
              << " " << auth_key_length << " " << auth_tag_length << " " << security << " " << key;
    return Note("EnableSRTPSend", arguments.str());
}

int RecordingVoiceEngine::SetRecPort(int channel, int port, const std::string& local_ip,
                                     const std::string& multicast_ip) {
    // The quotes keep empty addresses visible: without them, a line with only a local address
    // would differ from one with only a multicast address by nothing but a space.
    return Note("SetRecPort", std::to_string(channel) + " " + std::to_string(port) + " '" +
                                  local_ip + "' '" + multicast_ip + "'");
}

// Only the codec's name reaches the journal; calls that differ just in its other fields give equal
// lines.
int RecordingVoiceEngine::SetSendCodec(int channel, const platform::CodecInst& codec) {
    return Note("SetSendCodec", std::to_string(channel) + " " + codec.plname);
}

// The address is not quoted, so an empty one leaves "SetSendIP 0 " with a space at the end.
int RecordingVoiceEngine::SetSendIP(int channel, const std::string& ip) {
    return Note("SetSendIP", std::to_string(channel) + " " + ip);
}

// The answer is fixed: a result scripted under this name has no effect.
int RecordingVoiceEngine::GetLastError() {
    Note("GetLastError");
    return 8009;
}

int RecordingVoiceEngine::PlayPCMAsMicrophone(int channel, const std::string& file, int loop,
                                              int mix, int format, float scale) {
    std::ostringstream arguments;
    // The stream prints the scale in short form: 1.0 becomes "1" and 0.5 becomes "0.5", where
    // std::to_string would give "1.000000" and "0.500000".
    arguments << channel << " " << file << " " << loop << " " << mix << " " << format << " "
              << scale;
    return Note("PlayPCMAsMicrophone", arguments.str());
}

int RecordingVoiceEngine::StartRecordingCall(const std::string& file,
                                             const platform::CodecInst& codec) {
    // Unlike SetSendCodec, this also notes frequency and channel count, so "StartRecordingCall
    // a.wav X 8000 1" and the same call with two channels can be told apart.
    return Note("StartRecordingCall", file + " " + codec.plname + " " +
                                          std::to_string(codec.plfreq) + " " +
                                          std::to_string(codec.channels));
}

}  // namespace torvex::test
