/*
 * Answers SIP calls over UDP, plays each caller a beeped message and then sends back what the
 * caller says. Run is the single loop: it hands arriving requests to OnRequest, which creates,
 * confirms and ends entries in calls_, and every 20 ms it calls Tick, which resends unconfirmed
 * answers, drops dead calls and moves the audio. Each call has its own media socket and its own
 * place in the shared message. Open has to succeed before Run. The code here takes no lock around
 * calls_, so the handlers belong on Run's thread.
 */
#include "tools/phone_line.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "calls/sdp_media.h"
#include "foundation/text_helpers.h"
#include "net/sip_message_builder.h"
#include "platform/voice/g711.h"
#include "platform/voice/rtp_packet.h"

namespace torvex::tools {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 8000;
constexpr size_t kFrame = 160;  // 20 ms of PCMU
constexpr auto kFrameTime = 20ms;
constexpr uint8_t kPcmu = 0;
// An INVITE's 200 is sent again until its ACK, as a UAS does over UDP: 0.5 s, doubling to 4 s,
// for about half a minute.
constexpr auto kFirstResend = 500ms;
constexpr auto kLongestResend = 4s;
constexpr int kMostResends = 10;
// A call whose far side sends nothing for this long has been left: its caller is gone.
constexpr auto kSilenceLimit = 60s;

// Three short beeps and a pause, twice.
std::vector<uint8_t> MakeMessage() {
    std::vector<int16_t> samples;
    const auto add = [&samples](double seconds, bool beep) {
        const int count = static_cast<int>(seconds * kRate);
        for (int n = 0; n < count; ++n) {
            // Fades each beep in and out over 80 samples, 10 ms, so that it does not click. Sample
            // 40 has an edge of 0.5, and from sample 80 it is 1 until the last 80.
            const double edge = std::min({1.0, n / 80.0, (count - n) / 80.0});
            const double wave = std::sin(2 * std::numbers::pi * PhoneLine::kBeepHertz * n / kRate);
            samples.push_back(beep ? static_cast<int16_t>(12000 * edge * wave) : 0);
        }
    };
    for (int round = 0; round < 2; ++round) {
        for (int beep = 0; beep < 3; ++beep) {
            add(0.3, true);
            add(0.2, false);
        }
        add(0.6, false);
    }
    // Rounds up to whole frames, because Tick sends kFrame bytes at a time without checking what
    // is left. One round is 3 * (2400 + 1600) + 4800 = 16800 samples, so two make 33600, exactly
    // 210 frames or 4.2 s; 33601 would grow to 33760.
    samples.resize((samples.size() + kFrame - 1) / kFrame * kFrame);
    std::vector<uint8_t> coded;
    coded.reserve(samples.size());
    for (const int16_t sample : samples) {
        coded.push_back(platform::LinearToUlaw(sample));
    }
    return coded;
}

sockaddr_in Endpoint(const std::string& address, int port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
        // AF_UNSPEC tells the callers that the text was not a numeric IPv4 address; host names are
        // not looked up.
        endpoint.sin_family = AF_UNSPEC;
    }
    return endpoint;
}

// Port 0 in `at` lets the system choose a free port, which LocalPort then reads back. Callers find
// a failure through valid().
platform::UniqueFd BoundSocket(const sockaddr_in& at) {
    platform::UniqueFd socket_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket_fd.valid() ||
        bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        return {};
    }
    return socket_fd;
}

int LocalPort(int socket_fd) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(socket_fd, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.sin_port);
}

bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

PhoneLine::PhoneLine() : message_(MakeMessage()) {}

PhoneLine::~PhoneLine() = default;

bool PhoneLine::Open(const std::string& address, int port) {
    const sockaddr_in at = Endpoint(address, port);
    if (at.sin_family != AF_INET) {
        return false;
    }
    socket_ = BoundSocket(at);
    address_ = address;
    port_ = port;
    return socket_.valid();
}

void PhoneLine::Run(const std::atomic<bool>& stop) {
    Clock::time_point next_tick = Clock::now();
    while (!stop) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - Clock::now());
        pollfd ready{socket_.get(), POLLIN, 0};
        // Waits for a request at most until the next tick, so a change of `stop` is noticed within
        // about 20 ms. A tick already due gives a wait of 0.
        if (poll(&ready, 1, static_cast<int>(std::max<int64_t>(0, wait.count()))) > 0) {
            Receive();
        }
        if (Clock::now() >= next_tick) {
            Tick(Clock::now());
            // Steps from the planned time, not from now, so small delays do not add up and slow
            // the audio. After a longer delay the missed ticks follow one another at once.
            next_tick += kFrameTime;
        }
    }
}

void PhoneLine::Receive() {
    std::vector<char> buffer(65536);
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    ssize_t size = 0;
    // Empties the socket without blocking, so that a burst of requests is handled in one go and
    // the loop gets back to its ticks.
    while ((size = recvfrom(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                            reinterpret_cast<sockaddr*>(&from), &from_size)) > 0) {
        const std::unique_ptr<SipMessage> message =
            SipMessage::Parse(buffer.data(), static_cast<size_t>(size));
        // Calls are keyed by Call-ID, so a request without one cannot be placed. Responses are
        // ignored, since the line sends no requests.
        if (message != nullptr && message->IsRequest() && !message->CallId().empty()) {
            OnRequest(*message, from);
        }
        from_size = sizeof from;
    }
}

void PhoneLine::OnRequest(const SipMessage& request, const sockaddr_in& from) {
    const std::string method = request.Method();
    const auto call = calls_.find(request.CallId());
    if (method == "INVITE") {
        OnInvite(request, from);
    } else if (method == "ACK") {
        // An ACK gets no answer in SIP. It stops the resends and lets the message start.
        if (call != calls_.end()) {
            call->second.acknowledged = true;
            call->second.last_heard = Clock::now();
        }
    } else if (method == "BYE") {
        Answer(request, call != calls_.end() ? 200 : 481, from);
        if (call != calls_.end()) {
            calls_.erase(call);
        }
    } else if (method == "CANCEL") {
        Answer(request, call != calls_.end() ? 200 : 481, from);
        if (call != calls_.end() && !call->second.acknowledged) {
            Answer(*call->second.invite, 487, call->second.signalling);
            calls_.erase(call);
        }
    } else {
        Answer(request, method == "OPTIONS" ? 200 : 405, from);
    }
}

void PhoneLine::OnInvite(const SipMessage& invite, const sockaddr_in& from) {
    const auto known = calls_.find(invite.CallId());
    // The same CSeq means the caller repeated the INVITE, perhaps because the answer was lost. It
    // gets the same text again, and the call's state and timers stay as they are.
    if (known != calls_.end() && invite.CSeqNumber() == known->second.invite->CSeqNumber()) {
        Send(known->second.answer, from);
        return;
    }
    const SdpMedia offer = ParseSdpMedia(invite.BodyText());
    // Only a new call counts against the limit; a further INVITE within a known call is let
    // through.
    if (known == calls_.end() && static_cast<int>(calls_.size()) >= kMostCalls) {
        Answer(invite, 486, from);
        return;
    }
    if (offer.address.empty() || offer.port == 0) {
        Answer(invite, 488, from);
        return;
    }
    Call& call = calls_[invite.CallId()];
    // A new entry has no socket yet. A later INVITE in the same call keeps the socket, SSRC and
    // counters, so the caller's audio stream goes on unbroken.
    if (!call.media.valid()) {
        call.media = BoundSocket(Endpoint(address_, 0));
        std::random_device random;
        call.ssrc = random();
        call.sequence = static_cast<uint16_t>(random());
        call.timestamp = random();
    }
    call.media_peer = Endpoint(offer.address, offer.port);
    // The request belongs to Receive and is gone after this datagram, so the call keeps a copy for
    // later CSeq checks.
    call.invite = invite.Clone();
    call.signalling = from;
    if (!call.media.valid() || call.media_peer.sin_family != AF_INET || call.invite == nullptr) {
        // calls_[] has already made the entry, so a failure has to take it out again.
        calls_.erase(invite.CallId());
        Answer(invite, 500, from);
        return;
    }
    std::unique_ptr<SipMessage> answer = MakeResponse(invite, 200);
    if (answer == nullptr) {
        calls_.erase(invite.CallId());
        return;
    }
    // Returning the Record-Route headers lets the caller send its later requests through the same
    // proxies.
    answer->SetRecordRoutes(invite.RecordRoutes());
    answer->AddContact(Format("<sip:line@%s:%d>", address_.c_str(), port_));
    const int media_port = LocalPort(call.media.get());
    answer->SetBody(Format("v=0\r\no=- 1 1 IN IP4 %s\r\ns=phone line\r\nc=IN IP4 %s\r\nt=0 0\r\n"
                           "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n",
                           address_.c_str(), address_.c_str(), media_port),
                    "application/sdp");
    call.answer = answer->ToString().value_or("");
    // Playback pauses until the new ACK. message_at is left alone, so a second INVITE does not
    // restart the message.
    call.acknowledged = false;
    call.resends = 0;
    call.next_resend = Clock::now() + kFirstResend;
    call.last_heard = Clock::now();
    Send(call.answer, from);
}

void PhoneLine::Answer(const SipMessage& request, int code, const sockaddr_in& to) {
    if (const std::unique_ptr<SipMessage> answer = MakeResponse(request, code)) {
        Send(answer->ToString().value_or(""), to);
    }
}

void PhoneLine::Send(const std::string& text, const sockaddr_in& to) {
    if (!text.empty()) {
        sendto(socket_.get(), text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
}

void PhoneLine::Tick(Clock::time_point now) {
    for (auto entry = calls_.begin(); entry != calls_.end();) {
        Call& call = entry->second;
        if (!call.acknowledged && now >= call.next_resend) {
            Send(call.answer, call.signalling);
            // The first wait was 0.5 s; the count goes up before the shift, so the next are 1, 2
            // and 4 s, and then 4 s each time.
            call.next_resend = now + std::min<Clock::duration>(kFirstResend * (1 << ++call.resends),
                                                               kLongestResend);
        }
        if (call.resends > kMostResends || now - call.last_heard > kSilenceLimit) {
            // erase returns the next entry, so the loop must not advance again. Erasing also ends
            // the call's media socket.
            entry = calls_.erase(entry);
            continue;
        }
        if (call.acknowledged && call.message_at < message_.size()) {
            SendFrame(call, message_.data() + call.message_at, kFrame);
            call.message_at += kFrame;
        }
        // Runs during the message too: it empties the socket, so speech from that time is dropped
        // instead of coming back late, and it keeps last_heard fresh.
        Echo(call);
        ++entry;
    }
}

void PhoneLine::Echo(Call& call) {
    std::vector<uint8_t> packet(platform::kMaxDatagram);
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    ssize_t size = 0;
    while ((size = recvfrom(call.media.get(), packet.data(), packet.size(), MSG_DONTWAIT,
                            reinterpret_cast<sockaddr*>(&from), &from_size)) > 0) {
        from_size = sizeof from;
        // Packets from elsewhere are neither echoed nor counted as a sign of life.
        if (!SameEndpoint(from, call.media_peer)) {
            continue;
        }
        call.last_heard = Clock::now();
        const std::optional<platform::RtpView> rtp =
            platform::ParseRtp(std::span(packet.data(), static_cast<size_t>(size)));
        // What the caller says comes back once the message is over.
        if (rtp && rtp->header.payload_type == kPcmu && call.message_at >= message_.size()) {
            SendFrame(call, rtp->payload.data(), rtp->payload.size());
        }
    }
}

void PhoneLine::SendFrame(Call& call, const uint8_t* payload, size_t size) {
    platform::RtpHeader header;
    // Marks the first message frame only. This relies on Tick moving message_at after the send.
    header.marker = call.message_at == 0;
    header.payload_type = kPcmu;
    header.sequence = call.sequence++;
    header.timestamp = call.timestamp;
    header.ssrc = call.ssrc;
    // PCMU has one byte per sample, so the byte count is also the timestamp step: after a 160-byte
    // frame at 1000 the next carries 1160.
    call.timestamp += static_cast<uint32_t>(size);
    const std::vector<uint8_t> bytes = platform::BuildRtp(header, std::span(payload, size));
    sendto(call.media.get(), bytes.data(), bytes.size(), 0,
           reinterpret_cast<const sockaddr*>(&call.media_peer), sizeof call.media_peer);
}

}  // namespace torvex::tools
