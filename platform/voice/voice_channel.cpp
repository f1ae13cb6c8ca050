#include "platform/voice/voice_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <random>

#include "platform/voice/rtp_packet.h"

namespace torvex::platform {
namespace {

// A telephone event lasts 100 ms; its end is sent three times (RFC 4733 section 2.5.1.4).
constexpr int kEventFrames = 5;
constexpr int kEventEndCopies = 3;
constexpr uint8_t kEventVolume = 10;
constexpr auto kReportInterval = std::chrono::seconds(5);
constexpr uint64_t kNtpEpochOffset = 2208988800ull;
constexpr size_t kSrtpKeyBytes = 30;

uint32_t RandomWord() {
    static thread_local std::mt19937 generator(std::random_device{}());
    return static_cast<uint32_t>(generator());
}

uint64_t NtpNow() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const auto fraction =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    return ((static_cast<uint64_t>(seconds.count()) + kNtpEpochOffset) << 32) |
           ((static_cast<uint64_t>(fraction) << 32) / 1000000000ull);
}

UniqueFd BindUdp(in_addr address, int port) {
    UniqueFd socket_fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket_fd.valid()) {
        return {};
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        return {};
    }
    return socket_fd;
}

// The next datagram waiting on the socket, into packet; false when none waits. Datagrams cut
// short by the buffer come back empty so that the caller drops them.
bool NextDatagram(int socket_fd, std::vector<uint8_t>& packet, sockaddr_in& from) {
    packet.resize(kMaxDatagram);
    socklen_t from_length = sizeof from;
    const ssize_t length = recvfrom(socket_fd, packet.data(), packet.size(), MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length < 0) {
        return false;
    }
    packet.resize(static_cast<size_t>(length) <= kMaxDatagram ? static_cast<size_t>(length) : 0);
    return true;
}

bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b, uint16_t port) {
    return a.sin_family == AF_INET && a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == port;
}

}  // namespace

VoiceChannel::VoiceChannel()
    : ssrc_(RandomWord()),
      sequence_(static_cast<uint16_t>(RandomWord())),
      timestamp_(RandomWord()) {
    cname_ = "torvex-" + std::to_string(RandomWord());
}

VoiceChannel::~VoiceChannel() = default;

int VoiceChannel::Bind(int port, const std::string& local_ip) {
    if (port <= 0 || port >= 65535) {
        return kVeBadArgument;
    }
    in_addr address{};
    address.s_addr = htonl(INADDR_ANY);
    if (!local_ip.empty() && inet_pton(AF_INET, local_ip.c_str(), &address) != 1) {
        return kVeBadArgument;
    }
    // A resumed call prepares its channel again; its sockets stay.
    if (Bound() && bound_port_ == port && bound_address_ == address.s_addr) {
        return kVeNoError;
    }
    UniqueFd rtp = BindUdp(address, port);
    UniqueFd rtcp = rtp.valid() ? BindUdp(address, port + 1) : UniqueFd();
    if (!rtcp.valid()) {
        return kVeSocketError;
    }
    rtp_socket_ = std::move(rtp);
    rtcp_socket_ = std::move(rtcp);
    bound_port_ = port;
    bound_address_ = address.s_addr;
    return kVeNoError;
}

int VoiceChannel::SetSendCodec(const CodecInst& codec) {
    const CodecInst* offered = FindCodecByName(codec.plname);
    if (!offered) {
        return kVeCodecError;
    }
    std::unique_ptr<AudioEncoder> encoder = MakeEncoder(*offered);
    if (!encoder) {
        return kVeCodecError;
    }
    send_codec_ = *offered;
    encoder_ = std::move(encoder);
    to_codec_ = std::make_unique<Resampler>(kEngineRate, offered->plfreq);
    return kVeNoError;
}

int VoiceChannel::SetRemotePort(int port) {
    if (port <= 0 || port >= 65535) {
        return kVeBadArgument;
    }
    remote_.sin_family = AF_INET;
    remote_.sin_port = htons(static_cast<uint16_t>(port));
    return kVeNoError;
}

int VoiceChannel::SetRemoteIp(const std::string& ip) {
    in_addr address{};
    if (inet_pton(AF_INET, ip.c_str(), &address) != 1) {
        return kVeBadArgument;
    }
    remote_.sin_family = AF_INET;
    remote_.sin_addr = address;
    return kVeNoError;
}

int VoiceChannel::EnableSrtp(SrtpContext::Direction direction, const std::string& key,
                             int tag_bytes) {
    if (key.size() < kSrtpKeyBytes) {
        return kVeBadArgument;
    }
    SrtpState& state = direction == SrtpContext::Direction::kSend ? srtp_send_ : srtp_receive_;
    // Keeping the context of an unchanged key keeps its packet index: a fresh one would
    // encrypt new packets with key stream that earlier packets used.
    if (state.context && state.key == key && state.tag_bytes == tag_bytes) {
        return kVeNoError;
    }
    std::unique_ptr<SrtpContext> context = SrtpContext::Create(direction, key, tag_bytes);
    if (!context) {
        return kVeSrtpError;
    }
    state = SrtpState{std::move(context), key, tag_bytes};
    return kVeNoError;
}

void VoiceChannel::DisableSrtp(SrtpContext::Direction direction) {
    (direction == SrtpContext::Direction::kSend ? srtp_send_ : srtp_receive_) = SrtpState{};
}

int VoiceChannel::PlayFile(std::vector<int16_t> samples, bool loop, bool mix) {
    const bool readable = !samples.empty();
    file_.samples = readable ? std::move(samples) : std::vector<int16_t>(kFrameSamples);
    file_.position = 0;
    file_.loop = readable ? loop : true;
    file_.mix = readable && mix;
    return readable ? kVeNoError : kVeFileError;
}

int VoiceChannel::StartTelephoneEvent(int event, bool out_of_band) {
    if (event < 0 || event > 15) {
        return kVeBadArgument;
    }
    if (!sending || !CanSend()) {
        return kVeNotReady;
    }
    if (event_) {
        return kVeNotReady;
    }
    event_ = EventInProgress{event, out_of_band, timestamp_, 0};
    return kVeNoError;
}

void VoiceChannel::Receive(Clock::time_point now, const std::function<void(int event)>& on_event) {
    sockaddr_in from{};
    while (rtp_socket_.valid() && NextDatagram(rtp_socket_.get(), bytes_, from)) {
        if (listening && !bytes_.empty() && SameEndpoint(from, remote_, remote_.sin_port)) {
            ReceiveRtp(bytes_, now, on_event);
        }
    }
    const uint16_t rtcp_port = htons(static_cast<uint16_t>(ntohs(remote_.sin_port) + 1));
    while (rtcp_socket_.valid() && NextDatagram(rtcp_socket_.get(), bytes_, from)) {
        if (listening && !bytes_.empty() && SameEndpoint(from, remote_, rtcp_port)) {
            ReceiveRtcp(bytes_, now);
        }
    }
}

void VoiceChannel::ReceiveRtp(std::vector<uint8_t>& packet, Clock::time_point now,
                              const std::function<void(int event)>& on_event) {
    if (srtp_receive_.context && !srtp_receive_.context->UnprotectRtp(packet)) {
        return;
    }
    const std::optional<RtpView> rtp = ParseRtp(packet);
    if (!rtp) {
        return;
    }
    if (rtp->header.payload_type == telephone_event_type) {
        const std::optional<TelephoneEvent> event = ParseTelephoneEvent(rtp->payload);
        if (event && event->event <= 15 && last_event_timestamp_ != rtp->header.timestamp) {
            last_event_timestamp_ = rtp->header.timestamp;
            on_event(event->event);
        }
        return;
    }
    const CodecInst* codec = FindCodecByPayloadType(rtp->header.payload_type);
    if (!codec) {
        return;
    }
    if (receive_type_ != codec->pltype) {
        decoder_ = MakeDecoder(*codec);
        jitter_ = std::make_unique<JitterQueue>(codec->plfreq / 50);
        from_codec_ = std::make_unique<Resampler>(codec->plfreq, kEngineRate);
        stats_ = ReceiveStats();
        receive_type_ = codec->pltype;
        receive_rate_ = codec->plfreq;
    }
    const size_t span = decoder_ ? decoder_->Samples(rtp->payload) : 0;
    if (span == 0) {
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    const uint32_t arrival = static_cast<uint32_t>(ms.count() * (receive_rate_ / 1000));
    if (!stats_.Update(rtp->header.sequence, rtp->header.timestamp, arrival)) {
        return;
    }
    remote_ssrc_ = rtp->header.ssrc;
    jitter_->Put(rtp->header.timestamp, static_cast<uint32_t>(span), rtp->header.sequence,
                 rtp->payload);
}

void VoiceChannel::ReceiveRtcp(std::vector<uint8_t>& packet, Clock::time_point now) {
    if (srtp_receive_.context && !srtp_receive_.context->UnprotectRtcp(packet)) {
        return;
    }
    const std::optional<RtcpReport> report = ParseRtcp(packet);
    if (report && report->sender) {
        last_sr_ = static_cast<uint32_t>(report->sender->ntp >> 16);
        last_sr_arrival_ = now;
    }
}

std::span<const int16_t> VoiceChannel::PullFrame(std::span<int16_t> out) {
    std::fill(out.begin(), out.end(), 0);
    if (!listening || !decoder_) {
        return {};
    }
    const uint32_t span = static_cast<uint32_t>(receive_rate_ / 50);
    uint32_t dropped = 0;
    const bool got = jitter_->Get(span, bytes_, dropped);
    if (dropped > 0) {
        // The packets dropped unplayed are lost to a decoder that builds each frame on the last:
        // a frame concealed and not played tells it so.
        decoder_->Conceal(span, samples_);
    }
    if (got && decoder_->Decode(bytes_, samples_)) {
        samples_.resize(span);
    } else {
        decoder_->Conceal(span, samples_);
    }
    std::vector<int16_t> resampled;
    from_codec_->Process(samples_, resampled);
    std::copy_n(resampled.begin(), std::min(resampled.size(), out.size()), out.begin());
    return samples_;
}

void VoiceChannel::SourceFrame(std::span<const int16_t> mic, std::span<int16_t> out) {
    if (muted) {
        std::fill(out.begin(), out.end(), 0);
    } else {
        std::copy_n(mic.begin(), std::min(mic.size(), out.size()), out.begin());
    }
    if (file_.samples.empty()) {
        return;
    }
    if (!file_.mix) {
        std::fill(out.begin(), out.end(), 0);
    }
    for (int16_t& sample : out) {
        if (file_.position >= file_.samples.size()) {
            if (!file_.loop) {
                file_.clear();
                return;
            }
            file_.position = 0;
        }
        sample = static_cast<int16_t>(
            std::clamp(sample + file_.samples[file_.position++], -32768, 32767));
    }
}

bool VoiceChannel::SendEventFrame() {
    EventInProgress& event = *event_;
    const uint32_t step = static_cast<uint32_t>(send_codec_.plfreq / 50);
    const bool last = event.frames_sent + 1 >= kEventFrames;
    TelephoneEvent payload;
    payload.event = static_cast<uint8_t>(event.event);
    payload.volume = kEventVolume;
    payload.duration = static_cast<uint16_t>(step * (event.frames_sent + 1));
    payload.end = last;
    const std::vector<uint8_t> body = BuildTelephoneEvent(payload);
    for (int copy = 0; copy < (last ? kEventEndCopies : 1); ++copy) {
        RtpHeader header;
        header.marker = event.frames_sent == 0;
        header.payload_type = static_cast<uint8_t>(telephone_event_type);
        header.sequence = sequence_++;
        header.timestamp = event.timestamp;
        header.ssrc = ssrc_;
        std::vector<uint8_t> packet = BuildRtp(header, body);
        SendPacket(rtp_socket_.get(), remote_.sin_port, packet, false);
    }
    ++event.frames_sent;
    return last;
}

void VoiceChannel::SendFrame(std::span<int16_t> frame, bool voice) {
    if (!sending || !CanSend()) {
        return;
    }
    const uint32_t step = static_cast<uint32_t>(send_codec_.plfreq / 50);
    if (event_ && event_->out_of_band) {
        if (SendEventFrame()) {
            event_.reset();
        }
        timestamp_ += step;
        return;
    }
    const int rate = FrameRate(frame);
    if (event_) {
        AddDtmfTone(event_->event, rate, static_cast<uint32_t>(event_->frames_sent * frame.size()),
                    frame);
        if (++event_->frames_sent >= kEventFrames) {
            event_.reset();
        }
        voice = true;
    }
    if (discontinuous && !voice) {
        timestamp_ += step;
        first_packet_ = true;
        return;
    }
    TakeInputAt(to_codec_, rate);
    std::vector<int16_t> at_codec_rate;
    to_codec_->Process(frame, at_codec_rate);
    std::vector<uint8_t> payload;
    if (!encoder_->Encode(at_codec_rate, payload)) {
        timestamp_ += step;
        return;
    }
    RtpHeader header;
    header.marker = first_packet_;
    header.payload_type = static_cast<uint8_t>(send_codec_.pltype);
    header.sequence = sequence_++;
    header.timestamp = timestamp_;
    header.ssrc = ssrc_;
    std::vector<uint8_t> packet = BuildRtp(header, payload);
    SendPacket(rtp_socket_.get(), remote_.sin_port, packet, false);
    first_packet_ = false;
    timestamp_ += step;
    ++packets_sent_;
    octets_sent_ += static_cast<uint32_t>(payload.size());
}

void VoiceChannel::SendPacket(int socket_fd, uint16_t port, std::vector<uint8_t>& packet,
                              bool rtcp) {
    SrtpContext* srtp = srtp_send_.context.get();
    if (srtp && !(rtcp ? srtp->ProtectRtcp(packet) : srtp->ProtectRtp(packet))) {
        return;
    }
    sockaddr_in to = remote_;
    to.sin_port = port;
    // A full socket buffer drops the packet as the network would.
    sendto(socket_fd, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
}

void VoiceChannel::SendReports(Clock::time_point now, bool bye) {
    if (!bye && now < next_report_) {
        return;
    }
    // Spread the reports between half and one and a half intervals (RFC 3550 section 6.3.1).
    next_report_ = now + kReportInterval / 2 + kReportInterval * (RandomWord() % 1000) / 1000;
    if (!rtcp_socket_.valid() || remote_.sin_port == 0 || remote_.sin_addr.s_addr == 0 ||
        !(sending || listening)) {
        return;
    }
    RtcpReport report;
    report.ssrc = ssrc_;
    report.cname = cname_;
    report.bye = bye;
    if (packets_sent_ != packets_at_last_report_) {
        report.sender = RtcpSenderInfo{NtpNow(), timestamp_, packets_sent_, octets_sent_};
        packets_at_last_report_ = packets_sent_;
    }
    if (stats_.Started()) {
        RtcpReportBlock block;
        block.ssrc = remote_ssrc_;
        stats_.TakeLoss(block.fraction_lost, block.cumulative_lost);
        block.extended_max = stats_.ExtendedMax();
        block.jitter = stats_.Jitter();
        if (last_sr_ != 0) {
            block.last_sr = last_sr_;
            const auto delay =
                std::chrono::duration_cast<std::chrono::microseconds>(now - last_sr_arrival_);
            block.delay_since_last_sr = static_cast<uint32_t>(delay.count() * 65536 / 1000000);
        }
        report.block = block;
    }
    std::vector<uint8_t> packet = BuildRtcp(report);
    const uint16_t port = htons(static_cast<uint16_t>(ntohs(remote_.sin_port) + 1));
    SendPacket(rtcp_socket_.get(), port, packet, true);
}

}  // namespace torvex::platform
