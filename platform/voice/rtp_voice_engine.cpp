#include "platform/voice/rtp_voice_engine.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "platform/null_sound_device.h"
#include "platform/voice/audio_codec.h"
#include "platform/voice/microphone_processing.h"
#include "platform/voice/rtp_packet.h"
#include "platform/voice/speex_dsp.h"
#include "platform/voice/voice_channel.h"
#include "platform/wav_file.h"

namespace torvex::platform {
namespace {

constexpr int kLocalToneFrames = 5;
// Noise suppression in dB for the policies 0 to 3.
constexpr int kNoiseLevels[] = {6, 12, 18, 25};

void Mix(std::span<int16_t> into, std::span<const int16_t> add) {
    for (size_t i = 0; i < into.size() && i < add.size(); ++i) {
        into[i] = static_cast<int16_t>(std::clamp(into[i] + add[i], -32768, 32767));
    }
}

// Louder than what a silent peer's frame decodes to: a conference leg's sound worth sending on.
bool Audible(std::span<const int16_t> frame) {
    constexpr int kFloor = 64;
    return std::any_of(frame.begin(), frame.end(),
                       [](int16_t sample) { return sample > kFloor || sample < -kFloor; });
}

void ApplyVolume(std::span<int16_t> samples, int volume) {
    if (volume >= 255) {
        return;
    }
    for (int16_t& sample : samples) {
        sample = static_cast<int16_t>(sample * volume / 255);
    }
}

bool ValidSrtpSuite(int cipher_type, int cipher_key_length, int auth_type, int auth_key_length,
                    int auth_tag_length, int security) {
    return cipher_type == 1 && cipher_key_length == 30 && auth_type == 3 && auth_key_length > 0 &&
           auth_key_length <= 20 && (auth_tag_length == 4 || auth_tag_length == 10) &&
           security == 3;
}

}  // namespace

struct RtpVoiceEngine::Impl {
    struct LocalTone {
        int event = 0;
        int frames = 0;
    };

    explicit Impl(Options given) : options(std::move(given)) {}

    // The channel step's result as the engine reports it.
    int Result(int error) {
        last_error = error;
        return error == kVeNoError ? 0 : -1;
    }

    template <typename Step>
    int OnChannel(int channel, Step step) {
        std::lock_guard lock(mutex);
        if (!initialised) {
            return Result(kVeNotInitialised);
        }
        const auto found = channels.find(channel);
        if (found == channels.end()) {
            return Result(kVeBadChannel);
        }
        const int error = step(*found->second);
        wake.notify_all();
        return Result(error);
    }

    bool AnyActive() const {
        return std::any_of(channels.begin(), channels.end(), [](const auto& entry) {
            const VoiceChannel& channel = *entry.second;
            return channel.listening || channel.sending || channel.playing;
        });
    }

    // Whether every channel that sends sends the microphone alone through a narrowband codec.
    bool NarrowbandOnly() const {
        bool sending = false;
        for (const auto& [number, channel] : channels) {
            if (channel->sending &&
                !channel->SendsMicrophoneAt(MicrophoneProcessing::kNarrowRate)) {
                return false;
            }
            sending = sending || channel->sending;
        }
        return sending;
    }

    std::unique_ptr<SoundDevice> OpenDevice(int wave_in, int wave_out, bool capture) {
        std::unique_ptr<SoundDevice> device =
            options.devices ? options.devices(wave_in, wave_out) : nullptr;
        if (device && device->Start(kEngineRate, kFrameSamples, capture)) {
            return device;
        }
        LogLine("voice engine: no sound device; calls go on without sound");
        device = std::make_unique<NullSoundDevice>();
        device->Start(kEngineRate, kFrameSamples, capture);
        return device;
    }

    void Loop();
    void ProcessFrame(std::span<int16_t> mic, std::span<int16_t> out,
                      std::vector<std::pair<int, int>>& events);
    // Pulls each channel's frame and mixes what is played into out, and at the narrow rate
    // into last_played_narrow.
    void MixPlayed(std::span<int16_t> out);
    void Record(std::span<const int16_t> mic, std::span<const int16_t> out);

    Options options;
    std::mutex mutex;
    std::condition_variable wake;
    std::thread loop;
    bool quit = false;
    bool initialised = false;
    bool full_duplex = true;
    int last_error = kVeNoError;

    std::map<int, std::unique_ptr<VoiceChannel>> channels;
    int next_channel = 0;

    bool gain_control = false;
    bool echo_cancellation = false;
    bool dtmf_feedback = false;
    int network_status = 0;
    int wave_in = -1;
    int wave_out = -1;
    bool device_changed = false;
    int speaker_volume = 255;
    int mic_volume = 255;
    MicrophoneProcessing processing{kEngineRate, static_cast<int>(kFrameSamples)};
    std::vector<LocalTone> local_tones;
    // What the loudspeaker played last; and the same mixed at the narrow rate from the frames as
    // they were decoded while every channel played came at that rate (empty otherwise): a
    // narrowband call's echo reference then, without taking what was played down again.
    std::vector<int16_t> last_played = std::vector<int16_t>(kFrameSamples);
    std::vector<int16_t> last_played_narrow;
    std::vector<std::vector<int16_t>> received;

    WavWriter recording;
    bool recording_paused = false;
    std::unique_ptr<Resampler> record_left;
    std::unique_ptr<Resampler> record_right;

    // Only the loop's thread touches the device.
    std::unique_ptr<SoundDevice> device;
};

void RtpVoiceEngine::Impl::Loop() {
    std::vector<int16_t> mic(kFrameSamples);
    std::vector<int16_t> out(kFrameSamples);
    std::vector<std::pair<int, int>> events;
    std::unique_lock lock(mutex);
    while (!quit) {
        if (!initialised || !AnyActive()) {
            if (device) {
                std::unique_ptr<SoundDevice> idle = std::move(device);
                lock.unlock();
                idle->Stop();
                idle.reset();
                lock.lock();
            } else {
                wake.wait(lock);
            }
            continue;
        }
        if (!device || device_changed) {
            device_changed = false;
            std::unique_ptr<SoundDevice> old = std::move(device);
            const int in = wave_in;
            const int out_device = wave_out;
            const bool capture = full_duplex;
            lock.unlock();
            if (old) {
                old->Stop();
                old.reset();
            }
            std::unique_ptr<SoundDevice> opened = OpenDevice(in, out_device, capture);
            lock.lock();
            device = std::move(opened);
            continue;
        }
        lock.unlock();
        const bool captured = device->Capture(mic);
        lock.lock();
        if (!captured) {
            LogLine("voice engine: the sound device failed; calls go on without sound");
            device = std::make_unique<NullSoundDevice>();
            device->Start(kEngineRate, kFrameSamples, false);
            continue;
        }
        ProcessFrame(mic, out, events);
        lock.unlock();
        device->Play(out);
        if (options.on_telephone_event) {
            for (const auto& [channel, event] : events) {
                options.on_telephone_event(channel, event);
            }
        }
        events.clear();
        lock.lock();
    }
    if (device) {
        device->Stop();
        device.reset();
    }
}

void RtpVoiceEngine::Impl::ProcessFrame(std::span<int16_t> mic, std::span<int16_t> out,
                                        std::vector<std::pair<int, int>>& events) {
    const auto now = VoiceChannel::Clock::now();
    for (auto& [number, channel] : channels) {
        channel->Receive(
            now, [&events, number = number](int event) { events.emplace_back(number, event); });
    }

    const bool narrow = NarrowbandOnly();
    const std::span<const int16_t> played =
        narrow && !last_played_narrow.empty() ? last_played_narrow : last_played;
    const auto [sent, voice] = processing.Process(mic, played, narrow);
    ApplyVolume(sent, mic_volume);

    MixPlayed(out);

    std::vector<int16_t> source(sent.size());
    size_t index = 0;
    for (auto& [number, channel] : channels) {
        if (channel->sending) {
            channel->SourceFrame(sent, source);
            // A conference leg carries the other legs too: it is sent while any of them speaks,
            // not only while the local microphone does.
            bool speaks = voice;
            if (channel->in_conference) {
                size_t other = 0;
                for (auto& [other_number, other_channel] : channels) {
                    if (other != index && other_channel->in_conference) {
                        Mix(source, received[other]);
                        speaks = speaks || Audible(received[other]);
                    }
                    ++other;
                }
            }
            channel->SendFrame(source, speaks);
        }
        channel->SendReports(now, false);
        ++index;
    }

    Record(sent, out);
    last_played.assign(out.begin(), out.end());
}

void RtpVoiceEngine::Impl::MixPlayed(std::span<int16_t> out) {
    constexpr int kNarrowRate = MicrophoneProcessing::kNarrowRate;
    std::fill(out.begin(), out.end(), 0);
    last_played_narrow.assign(kFrameSamples * kNarrowRate / kEngineRate, 0);
    bool all_narrow = true;
    received.resize(channels.size());
    size_t index = 0;
    for (auto& [number, channel] : channels) {
        received[index].resize(kFrameSamples);
        const std::span<const int16_t> decoded = channel->PullFrame(received[index]);
        if (channel->playing) {
            Mix(out, received[index]);
            if (FrameRate(decoded) == kNarrowRate) {
                Mix(last_played_narrow, decoded);
            } else {
                all_narrow = all_narrow && decoded.empty();
            }
        }
        ++index;
    }
    for (LocalTone& tone : local_tones) {
        AddDtmfTone(tone.event, kEngineRate, static_cast<uint32_t>(tone.frames * out.size()), out);
        AddDtmfTone(tone.event, kNarrowRate,
                    static_cast<uint32_t>(tone.frames * last_played_narrow.size()),
                    last_played_narrow);
        ++tone.frames;
    }
    std::erase_if(local_tones,
                  [](const LocalTone& tone) { return tone.frames >= kLocalToneFrames; });
    ApplyVolume(out, speaker_volume);
    ApplyVolume(last_played_narrow, speaker_volume);
    if (!all_narrow) {
        last_played_narrow.clear();
    }
}

void RtpVoiceEngine::Impl::Record(std::span<const int16_t> mic, std::span<const int16_t> out) {
    if (!recording.IsOpen() || recording_paused) {
        return;
    }
    // The microphone comes at the rate it was processed at.
    TakeInputAt(record_left, FrameRate(mic));
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    record_left->Process(mic, left);
    record_right->Process(out, right);
    std::vector<int16_t> interleaved(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = i < right.size() ? right[i] : 0;
    }
    if (!recording.Write(interleaved)) {
        LogLine("voice engine: the call recording could not be written; it stops");
        recording.Close();
    }
}

RtpVoiceEngine::RtpVoiceEngine(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->loop = std::thread([impl = impl_.get()] {
        try {
            impl->Loop();
        } catch (const std::exception& error) {
            LogLine(std::string("voice engine media loop ended: ") + error.what());
        }
    });
}

RtpVoiceEngine::~RtpVoiceEngine() {
    Terminate();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->quit = true;
        impl_->wake.notify_all();
    }
    impl_->loop.join();
}

int RtpVoiceEngine::Init(int /*trace*/, int /*watchdog*/, int /*reserved1*/, int /*reserved2*/,
                         int /*reserved3*/, int full_duplex) {
    std::lock_guard lock(impl_->mutex);
    impl_->full_duplex = full_duplex != 0;
    impl_->initialised = true;
    impl_->wake.notify_all();
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::Terminate() {
    std::lock_guard lock(impl_->mutex);
    const auto now = VoiceChannel::Clock::now();
    for (auto& [number, channel] : impl_->channels) {
        channel->SendReports(now, true);
    }
    impl_->channels.clear();
    impl_->recording.Close();
    impl_->local_tones.clear();
    impl_->initialised = false;
    impl_->wake.notify_all();
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::GetNofCodecs() {
    return static_cast<int>(EngineCodecs().size());
}

int RtpVoiceEngine::GetCodec(int index, CodecInst& codec) {
    std::lock_guard lock(impl_->mutex);
    if (index < 0 || index >= static_cast<int>(EngineCodecs().size())) {
        return impl_->Result(kVeBadArgument);
    }
    codec = EngineCodecs()[static_cast<size_t>(index)];
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::SetNetworkStatus(int status) {
    std::lock_guard lock(impl_->mutex);
    impl_->network_status = status;
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::GetAGCStatus() {
    std::lock_guard lock(impl_->mutex);
    return impl_->gain_control ? 1 : 0;
}

int RtpVoiceEngine::SetAGCStatus(int enable) {
    std::lock_guard lock(impl_->mutex);
    impl_->gain_control = enable != 0;
    impl_->processing.SetGainControl(impl_->gain_control);
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::GetECStatus() {
    std::lock_guard lock(impl_->mutex);
    return impl_->echo_cancellation ? 1 : 0;
}

int RtpVoiceEngine::SetECStatus(int enable) {
    std::lock_guard lock(impl_->mutex);
    impl_->echo_cancellation = enable != 0;
    impl_->processing.SetEchoCancellation(impl_->echo_cancellation);
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::SetNRStatus(int enable) {
    std::lock_guard lock(impl_->mutex);
    impl_->processing.SetNoiseSuppression(enable != 0);
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::SetNRpolicy(int policy) {
    std::lock_guard lock(impl_->mutex);
    if (policy < 0 || policy > 3) {
        return impl_->Result(kVeBadArgument);
    }
    impl_->processing.SetNoiseLevel(kNoiseLevels[policy]);
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::SetDTMFFeedbackStatus(int enable) {
    std::lock_guard lock(impl_->mutex);
    impl_->dtmf_feedback = enable != 0;
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::SetSoundDevices(int wave_in, int wave_out) {
    std::lock_guard lock(impl_->mutex);
    if (wave_in < -1 || wave_out < -1) {
        return impl_->Result(kVeBadArgument);
    }
    impl_->wave_in = wave_in;
    impl_->wave_out = wave_out;
    impl_->device_changed = true;
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::CreateChannel() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->initialised) {
        impl_->Result(kVeNotInitialised);
        return -1;
    }
    const int number = impl_->next_channel++;
    impl_->channels.emplace(number, std::make_unique<VoiceChannel>());
    impl_->Result(kVeNoError);
    return number;
}

int RtpVoiceEngine::DeleteChannel(int channel) {
    std::lock_guard lock(impl_->mutex);
    const auto found = impl_->channels.find(channel);
    if (!impl_->initialised || found == impl_->channels.end()) {
        return impl_->Result(impl_->initialised ? kVeBadChannel : kVeNotInitialised);
    }
    found->second->SendReports(VoiceChannel::Clock::now(), true);
    impl_->channels.erase(found);
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::EnableSRTPReceive(int channel, int cipher_type, int cipher_key_length,
                                      int auth_type, int auth_key_length, int auth_tag_length,
                                      int security, const std::string& key) {
    return impl_->OnChannel(channel, [&](VoiceChannel& voice) {
        if (!ValidSrtpSuite(cipher_type, cipher_key_length, auth_type, auth_key_length,
                            auth_tag_length, security)) {
            return static_cast<int>(kVeBadArgument);
        }
        return voice.EnableSrtp(SrtpContext::Direction::kReceive, key, auth_tag_length);
    });
}

int RtpVoiceEngine::EnableSRTPSend(int channel, int cipher_type, int cipher_key_length,
                                   int auth_type, int auth_key_length, int auth_tag_length,
                                   int security, const std::string& key) {
    return impl_->OnChannel(channel, [&](VoiceChannel& voice) {
        if (!ValidSrtpSuite(cipher_type, cipher_key_length, auth_type, auth_key_length,
                            auth_tag_length, security)) {
            return static_cast<int>(kVeBadArgument);
        }
        return voice.EnableSrtp(SrtpContext::Direction::kSend, key, auth_tag_length);
    });
}

int RtpVoiceEngine::DisableSRTPReceive(int channel) {
    return impl_->OnChannel(channel, [](VoiceChannel& voice) {
        voice.DisableSrtp(SrtpContext::Direction::kReceive);
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::DisableSRTPSend(int channel) {
    return impl_->OnChannel(channel, [](VoiceChannel& voice) {
        voice.DisableSrtp(SrtpContext::Direction::kSend);
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::SetRecPort(int channel, int port, const std::string& local_ip,
                               const std::string& multicast_ip) {
    return impl_->OnChannel(channel, [&](VoiceChannel& voice) {
        if (!multicast_ip.empty()) {
            return static_cast<int>(kVeBadArgument);
        }
        return voice.Bind(port, local_ip);
    });
}

int RtpVoiceEngine::SetSendCodec(int channel, const CodecInst& codec) {
    return impl_->OnChannel(channel,
                            [&](VoiceChannel& voice) { return voice.SetSendCodec(codec); });
}

int RtpVoiceEngine::SetSendPort(int channel, int port) {
    return impl_->OnChannel(channel,
                            [&](VoiceChannel& voice) { return voice.SetRemotePort(port); });
}

int RtpVoiceEngine::SetSendIP(int channel, const std::string& ip) {
    return impl_->OnChannel(channel, [&](VoiceChannel& voice) { return voice.SetRemoteIp(ip); });
}

int RtpVoiceEngine::SetVADStatus(int channel, int enable, int /*mode*/, int disable_dtx) {
    return impl_->OnChannel(channel, [&](VoiceChannel& voice) {
        voice.voice_detection = enable != 0;
        voice.discontinuous = enable != 0 && disable_dtx == 0;
        const bool any =
            std::any_of(impl_->channels.begin(), impl_->channels.end(),
                        [](const auto& entry) { return entry.second->voice_detection; });
        impl_->processing.SetVoiceDetection(any);
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::StartListen(int channel) {
    return impl_->OnChannel(channel, [](VoiceChannel& voice) {
        if (!voice.Bound()) {
            return static_cast<int>(kVeNotReady);
        }
        voice.listening = true;
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::StartSend(int channel) {
    return impl_->OnChannel(channel, [](VoiceChannel& voice) {
        if (!voice.CanSend()) {
            return static_cast<int>(kVeNotReady);
        }
        voice.sending = true;
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::StartPlayout(int channel) {
    return impl_->OnChannel(channel, [](VoiceChannel& voice) {
        voice.playing = true;
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::StopListen(int channel) {
    return impl_->OnChannel(channel, [](VoiceChannel& voice) {
        voice.listening = false;
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::StopSend(int channel) {
    return impl_->OnChannel(channel, [](VoiceChannel& voice) {
        voice.sending = false;
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::StopPlayout(int channel) {
    return impl_->OnChannel(channel, [](VoiceChannel& voice) {
        voice.playing = false;
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::GetLastError() {
    std::lock_guard lock(impl_->mutex);
    return impl_->last_error;
}

int RtpVoiceEngine::SetSpeakerVolume(int volume) {
    std::lock_guard lock(impl_->mutex);
    if (volume < 0 || volume > 255) {
        return impl_->Result(kVeBadArgument);
    }
    impl_->speaker_volume = volume;
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::SetMicVolume(int volume) {
    std::lock_guard lock(impl_->mutex);
    if (volume < 0 || volume > 255) {
        return impl_->Result(kVeBadArgument);
    }
    impl_->mic_volume = volume;
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::MuteMic(int channel, int mute) {
    return impl_->OnChannel(channel, [&](VoiceChannel& voice) {
        voice.muted = mute != 0;
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::PlayPCMAsMicrophone(int channel, const std::string& file, int loop, int mix,
                                        int format, float scale) {
    const std::string& folder = impl_->options.sound_folder;
    const std::string path =
        file.find('/') == std::string::npos && !folder.empty() ? folder + "/" + file : file;
    // Read before taking the lock: the media loop must not wait for the disk.
    std::vector<int16_t> samples;
    if (format == 1 && !file.empty()) {
        if (const std::optional<WavData> wav = ReadWav(path)) {
            samples = ToMono(*wav, kEngineRate);
        }
    }
    for (int16_t& sample : samples) {
        sample = static_cast<int16_t>(std::clamp(sample * scale, -32768.0f, 32767.0f));
    }
    return impl_->OnChannel(channel, [&](VoiceChannel& voice) {
        return voice.PlayFile(std::move(samples), loop != 0, mix != 0);
    });
}

int RtpVoiceEngine::StopPlayingFileAsMicrophone(int channel) {
    return impl_->OnChannel(channel, [](VoiceChannel& voice) {
        voice.StopFile();
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::AddToConference(int channel, int enable) {
    return impl_->OnChannel(channel, [&](VoiceChannel& voice) {
        voice.in_conference = enable != 0;
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::SendDTMF(int channel, int event, int out_of_band) {
    return impl_->OnChannel(channel, [&](VoiceChannel& voice) {
        const int error = voice.StartTelephoneEvent(event, out_of_band != 0);
        if (error == kVeNoError && impl_->dtmf_feedback) {
            impl_->local_tones.push_back({event, 0});
        }
        return error;
    });
}

int RtpVoiceEngine::SetDTMFPayloadType(int channel, int payload_type) {
    return impl_->OnChannel(channel, [&](VoiceChannel& voice) {
        if (payload_type < 96 || payload_type > 127) {
            return static_cast<int>(kVeBadArgument);
        }
        voice.telephone_event_type = payload_type;
        return static_cast<int>(kVeNoError);
    });
}

int RtpVoiceEngine::StartRecordingCall(const std::string& file, const CodecInst& codec) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->initialised) {
        return impl_->Result(kVeNotInitialised);
    }
    if (codec.plname != "L16" || codec.channels != 2 ||
        (codec.plfreq != 8000 && codec.plfreq != 16000) || impl_->recording.IsOpen()) {
        return impl_->Result(kVeBadArgument);
    }
    if (!impl_->recording.Open(file, codec.plfreq, 2)) {
        return impl_->Result(kVeFileError);
    }
    impl_->recording_paused = false;
    impl_->record_left = std::make_unique<Resampler>(kEngineRate, codec.plfreq);
    impl_->record_right = std::make_unique<Resampler>(kEngineRate, codec.plfreq);
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::PauseRecordingCall(int pause) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->recording.IsOpen()) {
        return impl_->Result(kVeNotReady);
    }
    impl_->recording_paused = pause != 0;
    return impl_->Result(kVeNoError);
}

int RtpVoiceEngine::StopRecordingCall() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->recording.IsOpen()) {
        return impl_->Result(kVeNotReady);
    }
    return impl_->Result(impl_->recording.Close() ? kVeNoError : kVeFileError);
}

}  // namespace torvex::platform
