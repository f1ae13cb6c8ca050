/*
 * Steers the audio of calls through one voice engine adapter. Init creates the adapter, and
 * without it the operations do nothing or report failure. For a call, OpenChannel prepares the
 * channel, keys and receiving port, StartCall sets codec and destination and starts the streams,
 * and StopCall takes it all down. Hold and Resume work on the same channel in between. The two
 * volumes are kept here on a 0 to 255 scale, so they outlast the engine and are applied again
 * whenever a channel is opened or started.
 */
#include "calls/media_manager.h"

#include <algorithm>

#include "calls/audio_device_settings.h"
#include "calls/voice_engine_adapter.h"
#include "services/audio_player.h"

namespace torvex {

MediaManager::MediaManager(platform::SoundSystem* sound, platform::Registry& registry)
    : sound_(sound), registry_(registry) {}

MediaManager::~MediaManager() = default;

bool MediaManager::Init(const std::string& registry_root) {
    std::unique_ptr<platform::VoiceEngine> engine = sound_ ? sound_->MakeVoiceEngine() : nullptr;
    if (!engine) {
        return false;
    }
    auto adapter = std::make_unique<VoiceEngineAdapter>(std::move(engine));
    // An engine that did not start is dropped, so that every later operation stays harmless.
    if (adapter->Init(local_ip_) != 0) {
        return false;
    }
    // Stored before the sound devices and volumes are applied, because those steps reach the
    // engine through adapter_.
    adapter_ = std::move(adapter);
    if (!registry_root.empty()) {
        ApplySoundDevices(registry_root);
    }
    SetSpeakerVolume(speaker_volume_);
    SetMicVolume(mic_volume_);
    return true;
}

void MediaManager::ApplySoundDevices(const std::string& registry_root) {
    AudioDeviceChoice choice;
    // The settings work in percent and the engine in 0 to 255, and both conversions round down. A
    // volume of 200 becomes 78 percent, and 78 percent comes back as 198.
    choice.speaker_volume = speaker_volume_ * 100 / 255;
    choice.microphone_volume = mic_volume_ * 100 / 255;
    AudioDeviceSettings settings(sound_->Devices(), registry_);
    settings.Load(registry_root, choice, false, false);
    // Saved percentages come from a file: keep them within the engine's range.
    speaker_volume_ = std::clamp(choice.speaker_volume * 255 / 100, 0, 255);
    mic_volume_ = std::clamp(choice.microphone_volume * 255 / 100, 0, 255);
    adapter_->SetSoundDevices(choice.microphone_index, choice.speaker_index);
}

void MediaManager::Shutdown() {
    if (!adapter_) {
        return;
    }
    adapter_->ClearCodecs();
    adapter_->Terminate();
    // Dropping the adapter turns later calls into no-ops. The volumes stay and are used by the
    // next Init.
    adapter_.reset();
}

void MediaManager::SetNetworkStatus(const std::string& text) {
    if (adapter_) {
        adapter_->SetNetworkStatus(LeadingNumber(text));
    }
}

// The caller must have checked adapter_. Each result is stored before they are combined, so the
// microphone is set even when the speaker fails.
bool MediaManager::ApplyVolumes() {
    const bool speaker = adapter_->SetSpeakerVolume(speaker_volume_) == 0;
    const bool mic = adapter_->SetMicVolume(mic_volume_) == 0;
    return speaker && mic;
}

void MediaManager::StopAlerts() {
    if (audio_player_) {
        audio_player_->StopAlerts();
    }
}

// With create false the channel already in media is reused, as Resume does. A false result does
// not remove the channel; StopCall does that.
bool MediaManager::OpenChannel(CallMedia& media, bool create) {
    if (!adapter_) {
        return false;
    }
    if (create) {
        media.channel = adapter_->CreateChannel();
    }
    const int channel = media.channel;
    // From here each engine call stands left of the && so that it runs even after an earlier
    // failure.
    bool ok = channel >= 0;
    if (!media.local.key_text.empty() && !media.remote.key_text.empty()) {
        // What arrives is decrypted with the local end's key, and what is sent is encrypted with
        // the remote end's.
        ok = adapter_->EnableSrtpReceive(channel, media.local.key_text) == 0 && ok;
        ok = adapter_->EnableSrtpSend(channel, media.remote.key_text) == 0 && ok;
    }
    // On the user's own address: other programs on the machine may hold the port elsewhere.
    ok = adapter_->SetRecPort(channel, media.local.rtp_port, media.local.address) == 0 && ok;
    return ApplyVolumes() && ok;
}

// The order of the arguments does not matter, so two ends comparing the same pair of names agree.
// iLBC wins over any other name, and two different names without it give IPCMWB.
std::string MediaManager::ChooseCodec(const std::string& local, const std::string& remote) {
    if (local == remote) {
        return local;
    }
    if (local == "iLBC" || remote == "iLBC") {
        return "iLBC";
    }
    return "IPCMWB";
}

bool MediaManager::StartCall(const CallMedia& media) {
    if (!adapter_) {
        return false;
    }
    StopAlerts();
    const int channel = media.channel;
    bool ok =
        adapter_->SetSendCodec(channel, ChooseCodec(media.local.codec, media.remote.codec)) == 0;
    // The address is set only if the port was accepted. A failure is remembered but the remaining
    // steps still run, so a false result can leave the call partly started.
    if (adapter_->SetSendPort(channel, media.remote.rtp_port) == 0) {
        ok = adapter_->SetSendIp(channel, media.remote.address) == 0 && ok;
    } else {
        ok = false;
    }
    adapter_->SetVadStatus(channel);
    ok = adapter_->StartListen(channel) == 0 && ok;
    adapter_->SetVadStatus(channel);
    if (adapter_->StartSend(channel) == 0) {
        ok = adapter_->StartPlayout(channel) == 0 && ok;
    } else {
        ok = false;
    }
    return ApplyVolumes() && ok;
}

// Undoes a possible Hold first, then stops the streams, switches SRTP off and deletes the channel
// last, since the other steps need it. Setting the channel to -1 marks the media as having none.
int MediaManager::StopCall(CallMedia& media) {
    if (!adapter_) {
        return 0;
    }
    StopAlerts();
    const int channel = media.channel;
    adapter_->StopHoldMusic(channel);
    adapter_->StartPlayout(channel);
    adapter_->StopListen(channel);
    adapter_->StopSend(channel);
    adapter_->StopPlayout(channel);
    adapter_->DisableSrtpReceive(channel);
    adapter_->DisableSrtpSend(channel);
    const int result = adapter_->DeleteChannel(channel);
    media.channel = -1;
    return result;
}

void MediaManager::Hold(const CallMedia& media, bool conference_leg) {
    if (!adapter_) {
        return;
    }
    StopAlerts();
    // A conference leg falls silent in both directions and gets no hold music. An ordinary call
    // loses only its playout and hears the music, while listening and sending go on.
    if (conference_leg) {
        adapter_->StopListen(media.channel);
        adapter_->StopSend(media.channel);
        adapter_->StopPlayout(media.channel);
        return;
    }
    adapter_->StopPlayout(media.channel);
    adapter_->PlayHoldMusic(media.channel);
}

bool MediaManager::Resume(CallMedia& media) {
    if (!adapter_) {
        return false;
    }
    adapter_->StopHoldMusic(media.channel);
    adapter_->StartPlayout(media.channel);
    // Keeps the channel and sets its keys and port again. StartCall runs even if this fails, and
    // restarts the streams that Hold stopped on a conference leg.
    const bool opened = OpenChannel(media, false);
    return StartCall(media) && opened;
}

void MediaManager::MuteMic(const CallMedia& media) {
    if (adapter_) {
        adapter_->MuteMic(media.channel, true);
    }
}

void MediaManager::UnmuteMic(const CallMedia& media) {
    if (adapter_) {
        adapter_->MuteMic(media.channel, false);
    }
}

void MediaManager::AddToConference(int channel) {
    if (adapter_) {
        adapter_->AddToConference(channel);
    }
}

void MediaManager::SetDtmfPayloadType(int channel) {
    if (adapter_) {
        adapter_->SetDtmfPayloadType(channel);
    }
}

// Follows the telephone event numbering of RTP: 'B' gives 12 + 1 = 13. Lower-case letters and
// other characters give -1, which SendDtmf drops.
int MediaManager::DtmfEvent(char key) {
    if (key >= '0' && key <= '9') {
        return key - '0';
    }
    if (key == '*') {
        return 10;
    }
    if (key == '#') {
        return 11;
    }
    if (key >= 'A' && key <= 'D') {
        return 12 + (key - 'A');
    }
    return -1;
}

void MediaManager::SendDtmf(int channel, char key) {
    const int event = DtmfEvent(key);
    if (adapter_ && event >= 0) {
        adapter_->SendDtmf(channel, event);
    }
}

void MediaManager::SetSpeakerVolume(int volume) {
    // Stored even without an engine, so a volume set early takes effect in Init. A value of 300 is
    // kept as 255.
    speaker_volume_ = std::clamp(volume, 0, 255);
    if (adapter_) {
        adapter_->SetSpeakerVolume(speaker_volume_);
    }
}

void MediaManager::SetMicVolume(int volume) {
    mic_volume_ = std::clamp(volume, 0, 255);
    if (adapter_) {
        adapter_->SetMicVolume(mic_volume_);
    }
}

// The channel is ignored: the adapter is given only the path. False without an engine.
bool MediaManager::StartRecording(const std::string& path, int /*channel*/) {
    return adapter_ && adapter_->StartRecording(path) == 0;
}

void MediaManager::StopRecording(int /*channel*/) {
    if (adapter_) {
        adapter_->StopRecording();
    }
}

void MediaManager::PauseRecording(bool pause) {
    if (adapter_) {
        adapter_->PauseRecording(pause);
    }
}

}  // namespace torvex
