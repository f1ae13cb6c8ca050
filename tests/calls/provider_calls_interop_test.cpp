// Telephone calls of the call table through the provider agent, against kamailio as the provider
// and sipp as the far end, with real voice engines: the test hands the agent's commands to the
// table as the core's handlers do.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "calls/call_table.h"
#include "platform/headless/headless_sound_system.h"
#include "platform/unique_fd.h"
#include "tests/calls/journal_host.h"
#include "tests/support/provider_interop_fixture.h"
#include "tests/support/sip_udp_peer.h"
#include "tests/support/tape_sound_system.h"
#include "tests/support/tone_measure.h"

namespace torvex {
namespace {

using test::ChildProcess;
using test::Clock;

constexpr int kTapeRate = 16000;
constexpr int32_t kTelephoneEventType = 101;

// The journal host whose provider operations go to a real agent.
class AgentHost : public test::JournalHost {
public:
    bool PlaceProviderCall(const std::string& account, int32_t media_port, const std::string& dial,
                           std::string& call_id) override {
        return agent->PlaceCall(account, media_port, dial, call_id);
    }
    void AnswerProviderCall(const std::string& call_id, int32_t media_port) override {
        agent->AnswerCall(call_id, media_port);
    }
    void DeclineProviderCall(const std::string& call_id) override { agent->DeclineCall(call_id); }
    void EndProviderCall(const std::string& account, const std::string& call_id) override {
        agent->HangUp(account, call_id);
    }

    ProxyUserAgent* agent = nullptr;
};

class ProviderCallsInteropTest : public test::ProviderInteropTest {
protected:
    ProviderCallsInteropTest() : ProviderInteropTest("127.77.57") {}

    // The table on the registered agent, over these sound devices.
    void StartTable(platform::SoundSystem& sound) {
        RegisterPstn(false);
        host_.agent = agent_.get();
        host_.provider_address.local_ip = kAgentAddress;
        host_.provider_address.nat_ip = kAgentAddress;
        host_.provider_address.preserve_port = 1;
        host_.ports = std::make_unique<PortTable>(kAgentAddress);
        host_.media = std::make_unique<MediaManager>(&sound, host_.registry);
        ASSERT_TRUE(host_.media->Init(""));
        table_ = std::make_unique<CallTable>(std::move(made_host_));
    }

    void TearDown() override {
        if (table_) {
            table_->EndAll();
        }
        ProviderInteropTest::TearDown();
        // The table's host, and the media with it, go with the table, or alone when no table took
        // it.
        table_.reset();
        made_host_.reset();
    }

    // Hands the agent's commands to the table until the call of the key reaches the state, or
    // is gone for none; false when that does not happen in time.
    bool PumpUntil(const std::string& key, std::optional<CallState> state) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(test::kWaitMs);
        while (Clock::now() < deadline) {
            if (Reached(key, state)) {
                return true;
            }
            Dispatch(commands_.Next(100));
        }
        return Reached(key, state);
    }

    // The key of the next call that rings; empty when none does in time.
    std::string PumpUntilRinging() {
        const auto deadline = Clock::now() + std::chrono::milliseconds(test::kWaitMs);
        while (Clock::now() < deadline && table_->Calls().empty()) {
            Dispatch(commands_.Next(100));
        }
        return table_->Calls().empty() ? std::string() : table_->Calls().front().key;
    }

    bool Reached(const std::string& key, std::optional<CallState> state) {
        for (const CallView& call : table_->Calls()) {
            if (call.key == key) {
                return state && call.state == *state;
            }
        }
        return !state;
    }

    void Dispatch(std::unique_ptr<CoreCommand> command) {
        if (command == nullptr) {
            return;
        }
        switch (command->GetType()) {
            case CMD_PSTN_INCOMING_CALL: {
                const auto& ringing = static_cast<PstnIncomingCallCommand&>(*command);
                table_->OnProviderCallIn(
                    ringing.GetCallId(),
                    {ringing.GetAccount(), ringing.GetCaller() + "@" + kProxyAddress, "",
                     ringing.GetCaller()},
                    ringing.GetSdp());
                break;
            }
            case CMD_PSTN_CALL_ANSWERED: {
                const auto& answer = static_cast<PstnCallSdpCommand&>(*command);
                table_->OnProviderAnswered(answer.GetCallId(), answer.GetSdp());
                break;
            }
            case CMD_PSTN_CALL_FAILED:
            case CMD_PSTN_CALL_ENDED:
                table_->OnProviderCallEnded(static_cast<PstnCallCommand&>(*command).GetCallId());
                break;
            default:
                break;
        }
    }

    // What the engine sends comes back from sipp's echo and is played: the tone, within twenty
    // half-second windows.
    static bool HearsEcho(test::TapeSoundSystem& sound, double tone) {
        for (int window = 0; window < 20; ++window) {
            sound.tape->WaitForPlayed(sound.tape->Played().size() + kTapeRate / 2,
                                      std::chrono::seconds(1));
            const std::vector<int16_t> played = sound.tape->Played();
            const std::span<const int16_t> all(played);
            if (all.size() >= kTapeRate / 2 && test::Rms(all.last(kTapeRate / 2)) > 1000 &&
                test::ToneShare(all.last(kTapeRate / 2), tone, kTapeRate) > 0.6) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<AgentHost> made_host_ = std::make_unique<AgentHost>();
    AgentHost& host_ = *made_host_;
    std::unique_ptr<CallTable> table_;
};

// A UDP socket of the test that plays the far end's media address.
class MediaSocket {
public:
    explicit MediaSocket(const std::string& address) {
        fd_.reset(socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        bind(fd_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t size = sizeof local;
        getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
    }

    int Port() const { return port_; }

    // True once an RTP packet of type 101 carries the telephone event (bounded).
    bool ReceivesEvent(int event) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(test::kWaitMs);
        uint8_t packet[1500];
        while (Clock::now() < deadline) {
            pollfd ready{fd_.get(), POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                continue;
            }
            const ssize_t size = recv(fd_.get(), packet, sizeof packet, 0);
            if (size < 16) {
                continue;
            }
            const size_t header = 12 + 4 * static_cast<size_t>(packet[0] & 0x0F);
            if ((packet[1] & 0x7F) == kTelephoneEventType && static_cast<size_t>(size) > header &&
                packet[header] == event) {
                return true;
            }
        }
        return false;
    }

private:
    platform::UniqueFd fd_;
    int port_ = 0;
};

// The far end's media socket that sends each GSM 06.10 packet (payload type 3, whole 33-byte
// frames, each with the format's signature) back where it came from, and counts the others.
class GsmEcho {
public:
    explicit GsmEcho(const std::string& address) : socket_(address) {
        thread_ = std::thread([this] { Run(); });
    }
    ~GsmEcho() {
        stop_ = true;
        thread_.join();
    }

    int Port() const { return socket_.Port(); }
    int Echoed() const { return echoed_; }
    int Others() const { return others_; }

private:
    static constexpr size_t kRtpHeader = 12;
    static constexpr size_t kGsmFrame = 33;

    static bool IsGsm(const uint8_t* packet, size_t size) {
        if (size <= kRtpHeader || (packet[1] & 0x7F) != 3 || (size - kRtpHeader) % kGsmFrame != 0) {
            return false;
        }
        for (size_t frame = kRtpHeader; frame < size; frame += kGsmFrame) {
            if ((packet[frame] >> 4) != 0xD) {
                return false;
            }
        }
        return true;
    }

    void Run() {
        uint8_t packet[1500];
        while (!stop_) {
            pollfd ready{socket_.Socket(), POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) {
                continue;
            }
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            const ssize_t size = recvfrom(socket_.Socket(), packet, sizeof packet, 0,
                                          reinterpret_cast<sockaddr*>(&from), &from_size);
            if (size > 0 && IsGsm(packet, static_cast<size_t>(size))) {
                sendto(socket_.Socket(), packet, static_cast<size_t>(size), 0,
                       reinterpret_cast<sockaddr*>(&from), from_size);
                ++echoed_;
            } else if (size > 0) {
                ++others_;
            }
        }
    }

    test::UdpPeer socket_;
    std::atomic<bool> stop_{false};
    std::atomic<int> echoed_{0};
    std::atomic<int> others_{0};
    std::thread thread_;
};

TEST_F(ProviderCallsInteropTest, ADialledNumberIsAnsweredAndCarriesTheDialPadsEvents) {
    platform::HeadlessSoundSystem sound("");
    StartTable(sound);
    MediaSocket far_media(kFarEndAddress);
    StartFarEnd("answer_media_uas.xml",
                {{"MEDIA_IP", kFarEndAddress}, {"MEDIA_PORT", std::to_string(far_media.Port())}});
    std::string key;
    ASSERT_TRUE(table_->CallPstnNumber(key, "farend"));
    ASSERT_TRUE(PumpUntil(key, CALL_STATE_CONNECTED)) << Log("sipp.log") << Log("kamailio.log");
    EXPECT_EQ(table_->Calls().front().media.remote.codec, "PCMU");
    table_->SendDtmf(key, '5');
    EXPECT_TRUE(far_media.ReceivesEvent(5));
    table_->HangUp(key);
    EXPECT_TRUE(FarEndSucceeds(far_end_)) << Log("sipp.log");
    EXPECT_EQ(host_.Lines({"command 54"}), std::vector<std::string>{"command 54 farend type 0"});
}

// The far end answers our offer with GSM alone, its media at a socket of the test that sends
// back only what is GSM 06.10: the engine sends nothing else, and the echo is heard.
TEST_F(ProviderCallsInteropTest, AFarEndThatAnswersWithGsmAloneIsHeard) {
    constexpr double kTone = 600;
    test::TapeSoundSystem sound;
    sound.tape->SetInput(test::Tone(kTone, kTapeRate, kTapeRate), true);
    StartTable(sound);
    GsmEcho far_media(kFarEndAddress);
    StartFarEnd("answer_gsm_uas.xml",
                {{"MEDIA_IP", kFarEndAddress}, {"MEDIA_PORT", std::to_string(far_media.Port())}});
    std::string key;
    ASSERT_TRUE(table_->CallPstnNumber(key, "farend"));
    ASSERT_TRUE(PumpUntil(key, CALL_STATE_CONNECTED)) << Log("sipp.log") << Log("kamailio.log");
    EXPECT_EQ(table_->Calls().front().media.remote.codec, "GSM");
    EXPECT_TRUE(HearsEcho(sound, kTone));
    table_->HangUp(key);
    EXPECT_TRUE(FarEndSucceeds(far_end_)) << Log("sipp.log");
    EXPECT_GT(far_media.Echoed(), 0);
    EXPECT_EQ(far_media.Others(), 0);
}

TEST_F(ProviderCallsInteropTest, ACallFromTheProviderIsAnsweredAndItsEchoHeardThenEndedHere) {
    constexpr double kTone = 600;
    test::TapeSoundSystem sound;
    sound.tape->SetInput(test::Tone(kTone, kTapeRate, kTapeRate), true);
    StartTable(sound);
    ChildProcess caller;
    StartCaller(caller, "echo_uac.xml",
                {"-rtp_echo", "-mi", kCallerAddress, "-mp",
                 std::to_string(test::FreeUdpPort(kCallerAddress))});
    const std::string key = PumpUntilRinging();
    ASSERT_FALSE(key.empty()) << Log("caller.log") << Log("kamailio.log");
    EXPECT_EQ(host_.Lines({"event 6"}).size(), 1u);
    table_->AnswerCall(key, false);
    ASSERT_TRUE(Reached(key, CALL_STATE_CONNECTED));
    EXPECT_EQ(table_->Calls().front().media.remote.codec, "PCMA");

    EXPECT_TRUE(HearsEcho(sound, kTone));
    table_->HangUp(key);
    EXPECT_TRUE(FarEndSucceeds(caller)) << Log("caller.log");
    caller.Stop();
    EXPECT_EQ(host_.Lines({"command 54"}),
              std::vector<std::string>{"command 54 caller@" + kProxyAddress + " type 1"});
}

TEST_F(ProviderCallsInteropTest, ADeclinedCallFromTheProviderIsLoggedAsMissed) {
    platform::HeadlessSoundSystem sound("");
    StartTable(sound);
    ChildProcess caller;
    StartCaller(caller, "declined_uac.xml");
    const std::string key = PumpUntilRinging();
    ASSERT_FALSE(key.empty()) << Log("caller.log");
    table_->Reject(key);
    EXPECT_TRUE(FarEndSucceeds(caller)) << Log("caller.log");
    caller.Stop();
    EXPECT_EQ(host_.Lines({"command 54"}),
              std::vector<std::string>{"command 54 caller@" + kProxyAddress + " type 2"});
}

}  // namespace
}  // namespace torvex
