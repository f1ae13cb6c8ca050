#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "platform/voice/audio_codec.h"
#include "platform/voice/rtcp_packet.h"
#include "platform/voice/speex_dsp.h"
#include "platform/voice/srtp_context.h"
#include "platform/voice_engine.h"

namespace torvex::platform {

// The engine's rate inside: every frame is 20 ms of 16 kHz mono.
inline constexpr int kEngineRate = 16000;
inline constexpr size_t kFrameSamples = 320;

// The rate of a 20 ms frame of that many samples.
inline int FrameRate(std::span<const int16_t> frame) {
    return static_cast<int>(frame.size() * kEngineRate / kFrameSamples);
}

// One call's media: its RTP and RTCP sockets, SRTP contexts, send codec, receive decoder and
// jitter queue, and what it plays instead of the microphone. Used under the engine's lock.
class VoiceChannel {
public:
    using Clock = std::chrono::steady_clock;

    VoiceChannel();
    ~VoiceChannel();

    VoiceChannel(const VoiceChannel&) = delete;
    VoiceChannel& operator=(const VoiceChannel&) = delete;

    // Each returns kVeNoError or the reason it failed.
    int Bind(int port, const std::string& local_ip);
    int SetSendCodec(const CodecInst& codec);
    int SetRemotePort(int port);
    int SetRemoteIp(const std::string& ip);
    int EnableSrtp(SrtpContext::Direction direction, const std::string& key, int tag_bytes);
    void DisableSrtp(SrtpContext::Direction direction);
    // Samples that could not be read leave the channel sending silence in the microphone's
    // place, since whoever asked for the file does not want the microphone heard.
    int PlayFile(std::vector<int16_t> samples, bool loop, bool mix);
    void StopFile() { file_.clear(); }
    int StartTelephoneEvent(int event, bool out_of_band);

    bool Bound() const { return rtp_socket_.valid(); }
    bool CanSend() const { return encoder_ && remote_.sin_port != 0 && Bound(); }
    // Whether it sends the microphone alone, through a codec at that rate: no file, no other
    // conference legs mixed in, which come at the engine's rate.
    bool SendsMicrophoneAt(int rate) const {
        return encoder_ && send_codec_.plfreq == rate && !in_conference && file_.samples.empty();
    }

    bool listening = false;
    bool sending = false;
    bool playing = false;
    bool muted = false;
    bool in_conference = false;
    bool voice_detection = false;
    bool discontinuous = false;  // sends nothing while no voice is detected
    int telephone_event_type = 101;

    // Takes every datagram waiting on the sockets; only the peer's are used, and only while
    // listening. Telephone events heard for the first time go to on_event.
    void Receive(Clock::time_point now, const std::function<void(int event)>& on_event);
    // The next 20 ms of what the peer said, into out; silence while not listening. Returns the
    // same frame as it was decoded, at the peer's codec's rate; nothing while not listening.
    std::span<const int16_t> PullFrame(std::span<int16_t> out);
    // What the channel sends in place of the microphone: the file, the microphone, or silence
    // when muted. The microphone may come at the codec's rate (see SendsMicrophoneAt).
    void SourceFrame(std::span<const int16_t> mic, std::span<int16_t> out);
    // Sends one frame (or the telephone event due instead) while sending; the frame at the
    // engine's rate or at the codec's.
    void SendFrame(std::span<int16_t> frame, bool voice);
    void SendReports(Clock::time_point now, bool bye);

private:
    struct FilePlayback {
        std::vector<int16_t> samples;
        size_t position = 0;
        bool loop = false;
        bool mix = false;
        void clear() { samples.clear(); }
    };
    struct EventInProgress {
        int event = 0;
        bool out_of_band = true;
        uint32_t timestamp = 0;
        int frames_sent = 0;
    };

    void ReceiveRtp(std::vector<uint8_t>& packet, Clock::time_point now,
                    const std::function<void(int event)>& on_event);
    void ReceiveRtcp(std::vector<uint8_t>& packet, Clock::time_point now);
    void SendPacket(int socket, uint16_t port, std::vector<uint8_t>& packet, bool rtcp);
    bool SendEventFrame();

    UniqueFd rtp_socket_;
    UniqueFd rtcp_socket_;
    int bound_port_ = 0;
    in_addr_t bound_address_ = 0;
    sockaddr_in remote_{};

    struct SrtpState {
        std::unique_ptr<SrtpContext> context;
        std::string key;
        int tag_bytes = 0;
    };
    SrtpState srtp_send_;
    SrtpState srtp_receive_;

    CodecInst send_codec_;
    std::unique_ptr<AudioEncoder> encoder_;
    std::unique_ptr<Resampler> to_codec_;
    uint32_t ssrc_ = 0;
    uint16_t sequence_ = 0;
    uint32_t timestamp_ = 0;
    bool first_packet_ = true;
    uint32_t packets_sent_ = 0;
    uint32_t octets_sent_ = 0;
    uint32_t packets_at_last_report_ = 0;

    int receive_type_ = -1;
    int receive_rate_ = 0;
    std::unique_ptr<AudioDecoder> decoder_;
    std::unique_ptr<JitterQueue> jitter_;
    std::unique_ptr<Resampler> from_codec_;
    ReceiveStats stats_;
    uint32_t remote_ssrc_ = 0;
    std::optional<uint32_t> last_event_timestamp_;
    uint32_t last_sr_ = 0;
    Clock::time_point last_sr_arrival_{};
    Clock::time_point next_report_{};
    std::string cname_;

    FilePlayback file_;
    std::optional<EventInProgress> event_;

    std::vector<int16_t> samples_;
    std::vector<uint8_t> bytes_;
};

}  // namespace torvex::platform
