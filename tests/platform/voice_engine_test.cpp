#include "platform/voice/rtp_voice_engine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numbers>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include "platform/headless/file_sound_device.h"
#include "platform/unique_fd.h"
#include "platform/voice/rtp_packet.h"
#include "platform/wav_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tone_measure.h"

namespace torvex::platform {
namespace {

using namespace std::chrono_literals;
using test::Rms;
using test::Tone;
using test::ToneShare;

constexpr int kRate = 16000;
constexpr size_t kSecond = kRate;
// The engine's key string: at least 30 bytes, of which the first 30 are the master key and salt.
constexpr char kKeyA[] = "0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr char kKeyB[] = "fedcba9876543210fedcba9876543210fedcba9876543210";

std::span<const int16_t> Last(const std::vector<int16_t>& samples, size_t count) {
    return std::span<const int16_t>(samples).last(std::min(count, samples.size()));
}

sockaddr_in Address(const std::string& ip, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

UniqueFd BoundUdp(const std::string& ip, int port) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Address(ip, port);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    return fd;
}

int LocalPort(const UniqueFd& fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Two ports on the address, each with its RTCP neighbour free too, as the kernel hands them
// out: runs of these tests side by side never meet on one. Held until both are found, so that
// they differ.
std::array<int, 2> FreeRtpPorts(const std::string& ip) {
    std::vector<UniqueFd> held;
    std::array<int, 2> ports = {};
    size_t found = 0;
    for (int attempt = 0; attempt < 100 && found < ports.size(); ++attempt) {
        UniqueFd rtp = BoundUdp(ip, 0);
        const int port = rtp.valid() ? LocalPort(rtp) : 0;
        UniqueFd rtcp = port > 0 && port < 65534 ? BoundUdp(ip, port + 1) : UniqueFd();
        if (rtcp.valid()) {
            ports[found++] = port;
        }
        held.push_back(std::move(rtp));
        held.push_back(std::move(rtcp));
    }
    EXPECT_EQ(found, ports.size()) << "no free ports on " << ip;
    return ports;
}

struct Telephone {
    int channel = -1;
    int event = -1;
};

// A device in a room: its microphone hears, beside the tape, what its loudspeaker played the
// frame before at half its loudness.
class EchoingSoundDevice : public FileSoundDevice {
public:
    using FileSoundDevice::FileSoundDevice;

    bool Capture(std::span<int16_t> frame) override {
        if (!FileSoundDevice::Capture(frame)) {
            return false;
        }
        for (size_t i = 0; i < frame.size() && i < played_.size(); ++i) {
            frame[i] = static_cast<int16_t>(std::clamp(frame[i] + played_[i] / 2, -32768, 32767));
        }
        return true;
    }
    bool Play(std::span<const int16_t> frame) override {
        played_.assign(frame.begin(), frame.end());
        return FileSoundDevice::Play(frame);
    }

private:
    std::vector<int16_t> played_;
};

// Whether an endpoint's microphone hears its loudspeaker.
enum class Room { kQuiet, kEchoing };

// One engine over a file device, with what it heard of telephone events, and two free ports
// on its address for its channels.
struct Endpoint {
    explicit Endpoint(std::string ip, std::string sound_folder = {}, Room room = Room::kQuiet)
        : ip(std::move(ip)), ports(FreeRtpPorts(this->ip)) {
        RtpVoiceEngine::Options options;
        options.devices = [tape = tape, room](int, int) -> std::unique_ptr<SoundDevice> {
            if (room == Room::kEchoing) {
                return std::make_unique<EchoingSoundDevice>(tape);
            }
            return std::make_unique<FileSoundDevice>(tape);
        };
        options.sound_folder = std::move(sound_folder);
        options.on_telephone_event = [this](int channel, int event) {
            std::lock_guard guard(lock);
            events.push_back({channel, event});
            heard.notify_all();
        };
        engine = std::make_unique<RtpVoiceEngine>(std::move(options));
        EXPECT_EQ(engine->Init(0, 0, 0, 0, 0, 1), 0);
    }

    // A channel receiving on port and sending to the peer, with the codec and optional keys.
    int Open(int port, const std::string& peer_ip, int peer_port, const std::string& codec_name,
             const std::string& receive_key = {}, const std::string& send_key = {}) {
        const int channel = engine->CreateChannel();
        EXPECT_GE(channel, 0);
        if (!receive_key.empty()) {
            EXPECT_EQ(engine->EnableSRTPReceive(channel, 1, 30, 3, 16, 4, 3, receive_key), 0);
            EXPECT_EQ(engine->EnableSRTPSend(channel, 1, 30, 3, 16, 4, 3, send_key), 0);
        }
        EXPECT_EQ(engine->SetRecPort(channel, port, ip, {}), 0);
        CodecInst codec;
        for (int index = 0; index < engine->GetNofCodecs(); ++index) {
            engine->GetCodec(index, codec);
            if (codec.plname == codec_name) {
                break;
            }
        }
        EXPECT_EQ(codec.plname, codec_name);
        EXPECT_EQ(engine->SetSendCodec(channel, codec), 0);
        EXPECT_EQ(engine->SetSendPort(channel, peer_port), 0);
        EXPECT_EQ(engine->SetSendIP(channel, peer_ip), 0);
        EXPECT_EQ(engine->StartListen(channel), 0);
        EXPECT_EQ(engine->StartSend(channel), 0);
        EXPECT_EQ(engine->StartPlayout(channel), 0);
        return channel;
    }

    // Listens in half seconds until one holds the tone, for at most five seconds: a machine
    // under load may stall the media loop for a moment, which a call would hear as a gap.
    bool HearsTone(double frequency, double min_share = 0.8) {
        for (int window = 0; window < 10; ++window) {
            const std::vector<int16_t> heard = PlayFor(0.5);
            const std::span<const int16_t> last = Last(heard, kSecond / 2);
            if (Rms(last) > 1000 && ToneShare(last, frequency, kRate) > min_share) {
                return true;
            }
        }
        return false;
    }

    // Listens in half seconds until one is silent, for at most five seconds.
    bool FallsSilent() {
        for (int window = 0; window < 10; ++window) {
            if (Rms(Last(PlayFor(0.5), kSecond / 2)) < 100) {
                return true;
            }
        }
        return false;
    }

    bool WaitForEvent(std::chrono::milliseconds timeout) {
        std::unique_lock guard(lock);
        return heard.wait_for(guard, timeout, [this] { return !events.empty(); });
    }

    // Waits until `seconds` more of sound have been played and returns all of it.
    std::vector<int16_t> PlayFor(double seconds) {
        const size_t wanted = tape->Played().size() + static_cast<size_t>(seconds * kRate);
        EXPECT_TRUE(tape->WaitForPlayed(wanted, 20s));
        return tape->Played();
    }

    std::string ip;
    std::array<int, 2> ports;
    std::shared_ptr<SoundTape> tape = std::make_shared<SoundTape>();
    std::unique_ptr<RtpVoiceEngine> engine;
    std::mutex lock;
    std::condition_variable heard;
    std::vector<Telephone> events;
};

TEST(RtpVoiceEngineTest, EveryCodecCarriesAToneFromOneEngineToTheOther) {
    for (const char* codec : {"PCMU", "PCMA", "G729", "GSM", "iLBC", "IPCMWB"}) {
        SCOPED_TRACE(codec);
        Endpoint a("127.77.41.11");
        Endpoint b("127.77.41.12");
        a.tape->SetInput(Tone(1000, 60 * kSecond, kRate), false);
        a.Open(a.ports[0], b.ip, b.ports[0], codec);
        b.Open(b.ports[0], a.ip, a.ports[0], codec);
        EXPECT_TRUE(b.HearsTone(1000));
        // B's microphone is silent, so A hears nothing.
        EXPECT_LT(Rms(a.tape->Played()), 50);
    }
}

// A narrowband call's microphone is processed at 8 kHz, a wideband one's at the engine's rate.
TEST(RtpVoiceEngineTest, TheMicrophoneProcessingOfCallsLetsTheSoundThrough) {
    for (const char* codec : {"IPCMWB", "iLBC"}) {
        SCOPED_TRACE(codec);
        Endpoint a("127.77.41.15");
        Endpoint b("127.77.41.16");
        // A tone that comes and goes, as speech does, so that the noise suppressor does not take
        // it for noise.
        std::vector<int16_t> bursts;
        for (int burst = 0; burst < 30; ++burst) {
            std::vector<int16_t> tone = Tone(800, kSecond / 4, kRate);
            bursts.insert(bursts.end(), tone.begin(), tone.end());
            bursts.insert(bursts.end(), kSecond / 4, 0);
        }
        a.tape->SetInput(bursts, false);
        ASSERT_EQ(a.engine->SetAGCStatus(1), 0);
        ASSERT_EQ(a.engine->SetECStatus(1), 0);
        ASSERT_EQ(a.engine->SetNRStatus(1), 0);
        ASSERT_EQ(a.engine->SetNRpolicy(2), 0);
        EXPECT_EQ(a.engine->GetAGCStatus(), 1);
        EXPECT_EQ(a.engine->GetECStatus(), 1);
        const int channel = a.Open(a.ports[0], b.ip, b.ports[0], codec);
        ASSERT_EQ(a.engine->SetVADStatus(channel, 1, 0, 0), 0);
        b.Open(b.ports[0], a.ip, a.ports[0], codec);
        // The tone sounds half of the time, so at best half the energy of half a second is at
        // its pitch.
        EXPECT_TRUE(b.HearsTone(800, 0.35));
    }
}

// A hears the noise B sends from its loudspeaker and again in its microphone; B hears hardly any
// of it back. A narrowband call's canceller takes what was played as it was decoded, at 8 kHz; a
// wideband one's what was played.
TEST(RtpVoiceEngineTest, ThePeersEchoIsTakenOutOfTheMicrophone) {
    for (const char* codec : {"iLBC", "IPCMWB"}) {
        SCOPED_TRACE(codec);
        Endpoint a("127.77.41.17", {}, Room::kEchoing);
        Endpoint b("127.77.41.18");
        std::mt19937 random(3);
        std::uniform_int_distribution<int> noise(-6000, 6000);
        std::vector<int16_t> said(60 * kSecond);
        std::generate(said.begin(), said.end(),
                      [&] { return static_cast<int16_t>(noise(random)); });
        b.tape->SetInput(said, false);
        ASSERT_EQ(a.engine->SetECStatus(1), 0);
        a.Open(a.ports[0], b.ip, b.ports[0], codec);
        b.Open(b.ports[0], a.ip, a.ports[0], codec);
        a.PlayFor(4);
        const double echo = Rms(Last(a.PlayFor(1), kSecond)) / 2;
        ASSERT_GT(echo, 500);
        EXPECT_LT(Rms(Last(b.tape->Played(), kSecond)), echo / 10);
    }
}

TEST(RtpVoiceEngineTest, SrtpCarriesTheToneAndAWrongKeyHearsNothing) {
    Endpoint a("127.77.41.21");
    Endpoint b("127.77.41.22");
    Endpoint eve("127.77.41.23");
    a.tape->SetInput(Tone(1000, 60 * kSecond, kRate), false);
    a.Open(a.ports[0], b.ip, b.ports[0], "PCMU", kKeyA, kKeyB);
    b.Open(b.ports[0], a.ip, a.ports[0], "PCMU", kKeyB, kKeyA);
    EXPECT_TRUE(b.HearsTone(1000));

    // The same call with the receive key of another: every packet fails authentication.
    Endpoint c("127.77.41.24");
    c.tape->SetInput(Tone(1000, 60 * kSecond, kRate), false);
    c.Open(c.ports[0], eve.ip, eve.ports[0], "PCMU", kKeyA, kKeyB);
    eve.Open(eve.ports[0], c.ip, c.ports[0], "PCMU", kKeyA, kKeyA);
    EXPECT_LT(Rms(eve.PlayFor(1.0)), 1);
}

TEST(RtpVoiceEngineTest, MediaIsTakenOnlyFromThePeersNegotiatedAddressAndPort) {
    Endpoint b("127.77.41.32");
    Endpoint neighbour("127.77.41.31");
    // B expects its peer at the neighbour's first port, but a stranger at .33 sends a tone.
    b.Open(b.ports[0], neighbour.ip, neighbour.ports[0], "PCMU");
    Endpoint stranger("127.77.41.33");
    stranger.tape->SetInput(Tone(1000, 60 * kSecond, kRate), false);
    stranger.Open(stranger.ports[0], b.ip, b.ports[0], "PCMU");
    // And the neighbour on the right address but the wrong port.
    neighbour.tape->SetInput(Tone(1000, 60 * kSecond, kRate), false);
    neighbour.Open(neighbour.ports[1], b.ip, b.ports[0], "PCMU");
    const std::vector<int16_t> heard = b.PlayFor(1.0);
    EXPECT_LT(Rms(heard), 1);
}

TEST(RtpVoiceEngineTest, TelephoneEventsArriveAsEventsAndSoundLocally) {
    Endpoint a("127.77.41.41");
    Endpoint b("127.77.41.42");
    const int channel_a = a.Open(a.ports[0], b.ip, b.ports[0], "iLBC");
    const int channel_b = b.Open(b.ports[0], a.ip, a.ports[0], "iLBC");
    ASSERT_EQ(a.engine->SetDTMFFeedbackStatus(1), 0);
    a.PlayFor(0.1);
    ASSERT_EQ(a.engine->SendDTMF(channel_a, 5, 1), 0);
    ASSERT_TRUE(b.WaitForEvent(5s));
    {
        std::lock_guard guard(b.lock);
        ASSERT_EQ(b.events.size(), 1u);
        EXPECT_EQ(b.events[0].channel, channel_b);
        EXPECT_EQ(b.events[0].event, 5);
    }
    // The sender heard its own key: 770 Hz and 1336 Hz.
    const std::vector<int16_t> local = a.PlayFor(0.3);
    EXPECT_GT(Rms(Last(local, kSecond / 2)), 1000);

    // The end packet's copies and later packets of the same event count once.
    b.PlayFor(0.3);
    {
        std::lock_guard guard(b.lock);
        EXPECT_EQ(b.events.size(), 1u);
    }
    EXPECT_EQ(a.engine->SendDTMF(channel_a, 16, 1), -1);
    EXPECT_EQ(a.engine->SendDTMF(99, 1, 1), -1);
}

TEST(RtpVoiceEngineTest, HoldMusicReplacesTheMicrophoneAndAMissingFileSendsSilence) {
    testing::TempFolder folder;
    WavWriter music;
    ASSERT_TRUE(music.Open((folder.Path() / "musiconhold.wav").string(), 8000, 1));
    std::vector<int16_t> tone8k(8000);
    for (size_t i = 0; i < tone8k.size(); ++i) {
        tone8k[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 600 * i / 8000.0));
    }
    ASSERT_TRUE(music.Write(tone8k));
    ASSERT_TRUE(music.Close());

    Endpoint a("127.77.41.51", folder.Path().string());
    Endpoint b("127.77.41.52");
    a.tape->SetInput(Tone(1000, 60 * kSecond, kRate), false);
    const int channel = a.Open(a.ports[0], b.ip, b.ports[0], "IPCMWB");
    b.Open(b.ports[0], a.ip, a.ports[0], "IPCMWB");

    ASSERT_EQ(a.engine->PlayPCMAsMicrophone(channel, "musiconhold.wav", 1, 0, 1, 1.0f), 0);
    EXPECT_TRUE(b.HearsTone(600));

    ASSERT_EQ(a.engine->PlayPCMAsMicrophone(channel, "nothere.wav", 1, 0, 1, 1.0f), -1);
    EXPECT_TRUE(b.FallsSilent());
    // And stays so: the microphone is not heard instead.
    EXPECT_LT(Rms(Last(b.PlayFor(1.0), kSecond)), 100);

    ASSERT_EQ(a.engine->StopPlayingFileAsMicrophone(channel), 0);
    EXPECT_TRUE(b.HearsTone(1000));

    ASSERT_EQ(a.engine->MuteMic(channel, 1), 0);
    EXPECT_TRUE(b.FallsSilent());
}

// The host stays silent; with silence suppression on the host's legs (as calls run) the legs
// still carry each other, whose sound the host's microphone does not hear.
TEST(RtpVoiceEngineTest, ConferenceLegsHearEachOtherThroughTheHost) {
    for (const bool suppressed : {false, true}) {
        SCOPED_TRACE(suppressed ? "silence suppressed" : "sent throughout");
        Endpoint host("127.77.41.55");
        Endpoint a("127.77.41.56");
        Endpoint b("127.77.41.57");
        a.tape->SetInput(Tone(600, 60 * kSecond, kRate), false);
        b.tape->SetInput(Tone(1400, 60 * kSecond, kRate), false);
        const int leg_a = host.Open(host.ports[0], a.ip, a.ports[0], "IPCMWB");
        const int leg_b = host.Open(host.ports[1], b.ip, b.ports[0], "IPCMWB");
        if (suppressed) {
            ASSERT_EQ(host.engine->SetVADStatus(leg_a, 1, 0, 0), 0);
            ASSERT_EQ(host.engine->SetVADStatus(leg_b, 1, 0, 0), 0);
        }
        a.Open(a.ports[0], host.ip, host.ports[0], "IPCMWB");
        b.Open(b.ports[0], host.ip, host.ports[1], "IPCMWB");
        // Before the legs join, neither hears the other.
        EXPECT_TRUE(a.FallsSilent());
        ASSERT_EQ(host.engine->AddToConference(leg_a, 1), 0);
        ASSERT_EQ(host.engine->AddToConference(leg_b, 1), 0);
        EXPECT_TRUE(a.HearsTone(1400));
        EXPECT_TRUE(b.HearsTone(600));
    }
}

TEST(RtpVoiceEngineTest, TheRecordingHoldsTheMicrophoneLeftAndWhatWasHeardRight) {
    testing::TempFolder folder;
    const std::string path = (folder.Path() / "call.wav").string();
    Endpoint a("127.77.41.61");
    Endpoint b("127.77.41.62");
    a.tape->SetInput(Tone(1000, 60 * kSecond, kRate), false);
    b.tape->SetInput(Tone(500, 60 * kSecond, kRate), false);
    a.Open(a.ports[0], b.ip, b.ports[0], "PCMU");
    b.Open(b.ports[0], a.ip, a.ports[0], "PCMU");
    CodecInst l16;
    l16.plname = "L16";
    l16.plfreq = 8000;
    l16.channels = 2;
    ASSERT_EQ(b.engine->StartRecordingCall(path, l16), 0);
    EXPECT_EQ(b.engine->StartRecordingCall(path, l16), -1);
    ASSERT_TRUE(b.HearsTone(1000));
    b.PlayFor(1.0);
    ASSERT_EQ(b.engine->StopRecordingCall(), 0);

    const std::optional<WavData> wav = ReadWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->rate, 8000);
    ASSERT_EQ(wav->channels, 2);
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    for (size_t i = 0; i + 1 < wav->samples.size(); i += 2) {
        left.push_back(wav->samples[i]);
        right.push_back(wav->samples[i + 1]);
    }
    ASSERT_GT(left.size(), 8000u);
    EXPECT_GT(ToneShare(left, 500, 8000), 0.8);
    // What was heard starts once the first packets came through.
    EXPECT_GT(Rms(Last(right, 8000)), 1000);
    EXPECT_GT(ToneShare(Last(right, 8000), 1000, 8000), 0.6);
}

// Forwards datagrams between two engines, dropping every twentieth and delaying each by 0 to
// 40 ms, so that packets also arrive out of order.
class LossyRelay {
public:
    // Each side on a free port of the address.
    explicit LossyRelay(const std::string& ip) : side_a_(BoundUdp(ip, 0)), side_b_(BoundUdp(ip, 0)) {
        EXPECT_TRUE(side_a_.valid() && side_b_.valid());
        thread_ = std::thread([this] { Run(); });
    }
    ~LossyRelay() {
        stop_ = true;
        thread_.join();
    }
    void Peers(const std::string& ip_a, int port_a, const std::string& ip_b, int port_b) {
        std::lock_guard guard(lock_);
        a_ = Address(ip_a, port_a);
        b_ = Address(ip_b, port_b);
    }
    int PortA() const { return LocalPort(side_a_); }
    int PortB() const { return LocalPort(side_b_); }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        int socket;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
        bool operator>(const Pending& other) const { return due > other.due; }
    };

    void Run() {
        std::mt19937 random(41);
        std::uniform_int_distribution<int> delay(0, 40);
        std::priority_queue<Pending, std::vector<Pending>, std::greater<>> queue;
        int count = 0;
        while (!stop_) {
            pollfd fds[2] = {{side_a_.get(), POLLIN, 0}, {side_b_.get(), POLLIN, 0}};
            poll(fds, 2, 2);
            for (int side = 0; side < 2; ++side) {
                if (!(fds[side].revents & POLLIN)) {
                    continue;
                }
                std::vector<uint8_t> bytes(2000);
                const ssize_t length = recv(fds[side].fd, bytes.data(), bytes.size(), 0);
                if (length <= 0 || ++count % 20 == 0) {
                    continue;
                }
                bytes.resize(static_cast<size_t>(length));
                std::lock_guard guard(lock_);
                // From A goes out of B's side to B, and the other way round.
                queue.push(
                    {std::chrono::steady_clock::now() + std::chrono::milliseconds(delay(random)),
                     side == 0 ? side_b_.get() : side_a_.get(), side == 0 ? b_ : a_,
                     std::move(bytes)});
            }
            const auto now = std::chrono::steady_clock::now();
            while (!queue.empty() && queue.top().due <= now) {
                const Pending& next = queue.top();
                sendto(next.socket, next.bytes.data(), next.bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&next.to), sizeof next.to);
                queue.pop();
            }
        }
    }

    UniqueFd side_a_;
    UniqueFd side_b_;
    std::mutex lock_;
    sockaddr_in a_{};
    sockaddr_in b_{};
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

TEST(RtpVoiceEngineTest, LossAndJitterLeaveTheReceivedToneContinuous) {
    for (const char* codec : {"PCMU", "iLBC"}) {
        SCOPED_TRACE(codec);
        const std::string relay_ip = "127.77.41.73";
        LossyRelay relay(relay_ip);
        Endpoint a("127.77.41.71");
        Endpoint b("127.77.41.72");
        relay.Peers(a.ip, a.ports[0], b.ip, b.ports[0]);
        a.tape->SetInput(Tone(1000, 60 * kSecond, kRate), false);
        // Each side's peer is the relay's side facing it.
        a.Open(a.ports[0], relay_ip, relay.PortA(), codec, kKeyA, kKeyB);
        b.Open(b.ports[0], relay_ip, relay.PortB(), codec, kKeyB, kKeyA);

        // Two seconds in which no 20 ms frame is silent, within ten seconds: the first while the
        // jitter buffer settles, and any that a stall of the loaded machine broke, do not count.
        bool continuous = false;
        std::string gaps;
        for (int window = 0; window < 5 && !continuous; ++window) {
            const std::vector<int16_t> heard = b.PlayFor(2.0);
            const std::span<const int16_t> steady = Last(heard, 2 * kSecond);
            gaps.clear();
            for (size_t at = 0; at + 320 <= steady.size(); at += 320) {
                if (Rms(steady.subspan(at, 320)) < 1000) {
                    gaps += " " + std::to_string(at / 320);
                }
            }
            continuous = gaps.empty() && ToneShare(steady, 1000, kRate) > 0.6;
        }
        EXPECT_TRUE(continuous) << "silent frames of the last window:" << gaps;
    }
}

TEST(RtpVoiceEngineTest, OperationsOnUnknownChannelsAndBeforeInitFail) {
    RtpVoiceEngine engine({});
    EXPECT_EQ(engine.CreateChannel(), -1);
    EXPECT_EQ(engine.GetLastError(), kVeNotInitialised);
    ASSERT_EQ(engine.Init(0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(engine.StartListen(7), -1);
    EXPECT_EQ(engine.GetLastError(), kVeBadChannel);
    const int channel = engine.CreateChannel();
    ASSERT_GE(channel, 0);
    // Nothing to listen on, nowhere to send.
    EXPECT_EQ(engine.StartListen(channel), -1);
    EXPECT_EQ(engine.StartSend(channel), -1);
    EXPECT_EQ(engine.SetSendIP(channel, "not an address"), -1);
    EXPECT_EQ(engine.SetRecPort(channel, 40000, "127.77.41.81", "224.0.0.1"), -1);
    EXPECT_EQ(engine.EnableSRTPSend(channel, 2, 30, 3, 16, 4, 3, kKeyA), -1);
    EXPECT_EQ(engine.EnableSRTPSend(channel, 1, 30, 3, 16, 4, 3, "short"), -1);
    EXPECT_EQ(engine.SetSpeakerVolume(256), -1);
    EXPECT_EQ(engine.PauseRecordingCall(1), -1);
    CodecInst stereo_l16;
    stereo_l16.plname = "L16";
    stereo_l16.plfreq = 44100;
    stereo_l16.channels = 2;
    EXPECT_EQ(engine.StartRecordingCall("/tmp/never.wav", stereo_l16), -1);
    EXPECT_EQ(engine.DeleteChannel(channel), 0);
    EXPECT_EQ(engine.DeleteChannel(channel), -1);
    EXPECT_EQ(engine.Terminate(), 0);
}

}  // namespace
}  // namespace torvex::platform
