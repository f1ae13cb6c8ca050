#include "net/proxy_user_agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/provider_commands.h"
#include "foundation/text_helpers.h"
#include "net/provider_sdp.h"
#include "net/sip_message_builder.h"
#include "tests/support/posted_commands.h"
#include "tests/support/sip_udp_peer.h"

namespace torvex {
namespace {

using test::PostedCommands;
using test::UdpPeer;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr SipTimers kFastTimers{50, 250};
constexpr char kAgentAddress[] = "127.77.33.1";
constexpr char kServerAddress[] = "127.77.33.10";
constexpr int kWaitMs = 5000;
constexpr int kQuietMs = 300;

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// The provider's registrar and proxy, played by hand from a UDP socket.
class FakeProvider {
public:
    explicit FakeProvider(const std::string& address = kServerAddress) : peer_(address) {}

    int Port() const { return peer_.Port(); }
    UdpPeer& Peer() { return peer_; }

    // The next SIP request of that method (other datagrams, and retransmissions of requests
    // returned before, are skipped); its text in text.
    std::unique_ptr<SipMessage> Next(const std::string& method, std::string* text = nullptr,
                                     int timeout_ms = kWaitMs) {
        while (std::optional<UdpPeer::Datagram> datagram = peer_.Receive(timeout_ms)) {
            auto message = SipMessage::Parse(datagram->bytes.data(), datagram->bytes.size());
            if (message != nullptr && message->IsRequest() && message->Method() == method &&
                seen_.insert(method + " " + message->CallId() + " " + message->TopViaBranch())
                    .second) {
                message->SetSource(datagram->address, datagram->port);
                if (text != nullptr) {
                    *text = datagram->bytes;
                }
                return message;
            }
        }
        return nullptr;
    }

    // The next answer with that code on the call (other datagrams are skipped); its text in text.
    std::unique_ptr<SipMessage> NextAnswer(int code, const std::string& call_id,
                                           std::string* text = nullptr, int timeout_ms = kWaitMs) {
        while (std::optional<UdpPeer::Datagram> datagram = peer_.Receive(timeout_ms)) {
            auto message = SipMessage::Parse(datagram->bytes.data(), datagram->bytes.size());
            if (message != nullptr && message->IsResponse() && message->StatusCode() == code &&
                message->CallId() == call_id) {
                if (text != nullptr) {
                    *text = datagram->bytes;
                }
                return message;
            }
        }
        return nullptr;
    }

    // Answers the request where it came from, after letting the test add headers.
    template <typename Edit>
    void Answer(const SipMessage& request, int code, Edit edit) {
        std::unique_ptr<SipMessage> answer = MakeResponse(request, code);
        edit(*answer);
        peer_.SendTo(*answer->ToString(), request.SourcePort(), request.SourceAddress());
    }
    void Answer(const SipMessage& request, int code) {
        Answer(request, code, [](SipMessage&) {});
    }

private:
    UdpPeer peer_;
    std::set<std::string> seen_;
};

void Challenge(SipMessage& answer) {
    answer.SetHeader("WWW-Authenticate", "Digest realm=\"test\", nonce=\"abc\", qop=\"auth\"");
}

void ProxyChallenge(SipMessage& answer) {
    answer.SetHeader("Proxy-Authenticate", "Digest realm=\"test\", nonce=\"n1\"");
}

class ProxyUserAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        agent_.SetAddresses(kAgentAddress, 0, kAgentAddress, 0);
        agent_.SetInstanceId("0b7c3e1a-0000-4000-8000-000000000001");
        ASSERT_TRUE(agent_.Start());
        agent_.SetCommandWorker(commands_.Worker());
        agent_.SetDisplayName("Ann Smith");
    }
    void TearDown() override {
        agent_.SetCommandWorker(nullptr);
        agent_.Stop();
    }

    void AddPstn(bool early_media = true) {
        agent_.AddAccount("PSTN", kServerAddress, provider_.Port(), "ann", "pw", true,
                          "example.test", "", early_media, "");
    }

    // Registers the account through a 401 and a 200.
    void Register(const std::string& name = "PSTN") {
        agent_.RegisterAccount(name);
        auto first = provider_.Next("REGISTER");
        ASSERT_NE(first, nullptr);
        provider_.Answer(*first, 401, Challenge);
        auto second = provider_.Next("REGISTER");
        ASSERT_NE(second, nullptr);
        provider_.Answer(*second, 200);
        auto result = commands_.NextOf<PstnCallDroppedCommand>(CMD_PSTN_CALL_DROPPED, kWaitMs);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->GetSuccess(), 1);
    }

    PostedCommands commands_;
    FakeProvider provider_;
    ProxyUserAgent agent_{kFastTimers};
};

TEST(ProviderSdpTest, OfferIsTheThirteenLinesForTheAddressAndPort) {
    EXPECT_EQ(MakeProviderSdp("203.0.113.7", 16000),
              "v=0\r\n"
              "o=- 0 0 IN IP4 203.0.113.7\r\n"
              "s=torvex-audio-session\r\n"
              "c=IN IP4 203.0.113.7\r\n"
              "t=0 0\r\n"
              "m=audio 16000 RTP/AVP 18 0 8 3 101\r\n"
              "a=rtpmap:18 G729/8000\r\n"
              "a=rtpmap:0 PCMU/8000\r\n"
              "a=rtpmap:8 PCMA/8000\r\n"
              "a=rtpmap:3 GSM/8000\r\n"
              "a=rtpmap:101 telephone-event/8000\r\n"
              "a=fmtp:101 0-15\r\n"
              "a=sendrecv\r\n");
}

TEST_F(ProxyUserAgentTest, RegistersWithDigestAndOneSequenceForEveryRequest) {
    AddPstn();
    agent_.RegisterAccount("PSTN");
    auto state = commands_.NextOf<ProviderStateCommand>(CMD_PROVIDER_STATE, kWaitMs);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetAccount(), "PSTN");
    EXPECT_EQ(state->GetState(), 1);
    EXPECT_EQ(agent_.RegistrationState("PSTN"), 1);

    std::string text;
    auto first = provider_.Next("REGISTER", &text);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->RequestUri(), "sip:example.test");
    EXPECT_THAT(text, HasSubstr("To: Ann Smith <sip:ann@127.77.33.10>"));
    EXPECT_THAT(text, HasSubstr("From: Ann Smith <sip:ann@127.77.33.10>;tag="));
    EXPECT_THAT(
        text,
        HasSubstr("Contact: <sip:ann@127.77.33.1:" + std::to_string(agent_.LocalPort()) + ">"));
    EXPECT_THAT(text, HasSubstr("Expires: 120"));
    EXPECT_THAT(text, HasSubstr("User-Agent: torvex Personal Switchboard(TM)"));
    EXPECT_EQ(first->CSeqNumber(), 1u);
    provider_.Answer(*first, 100);
    provider_.Answer(*first, 401, Challenge);

    auto second = provider_.Next("REGISTER", &text);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->CallId(), first->CallId());
    EXPECT_EQ(second->CSeqNumber(), 2u);
    EXPECT_THAT(text, HasSubstr("Authorization: Digest username=\"ann\", realm=\"test\""));
    EXPECT_THAT(text, HasSubstr("cnonce=\"0b7c3e1a-0000-4000-8000-000000000001\""));
    provider_.Answer(*second, 200);
    auto result = commands_.NextOf<PstnCallDroppedCommand>(CMD_PSTN_CALL_DROPPED, kWaitMs);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetSuccess(), 1);
    EXPECT_EQ(agent_.RegistrationState("PSTN"), 2);

    // The next request of the agent, a call, carries the next number.
    std::string call_id;
    ASSERT_TRUE(agent_.PlaceCall("PSTN", 16000, "18005550100", call_id));
    auto invite = provider_.Next("INVITE");
    ASSERT_NE(invite, nullptr);
    EXPECT_EQ(invite->CSeqNumber(), 3u);
}

TEST_F(ProxyUserAgentTest, RegistrationEndsUnregisteredOnASecondChallengeOrAProvisionalAnswer) {
    AddPstn();
    agent_.RegisterAccount("PSTN");
    auto first = provider_.Next("REGISTER");
    ASSERT_NE(first, nullptr);
    provider_.Answer(*first, 401, Challenge);
    auto second = provider_.Next("REGISTER");
    ASSERT_NE(second, nullptr);
    provider_.Answer(*second, 401, Challenge);
    auto result = commands_.NextOf<PstnCallDroppedCommand>(CMD_PSTN_CALL_DROPPED, kWaitMs);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetSuccess(), 0);
    EXPECT_EQ(agent_.RegistrationState("PSTN"), 0);
    // Refreshing an unregistered account sends nothing.
    agent_.Reregister("PSTN");
    EXPECT_EQ(provider_.Next("REGISTER", nullptr, kQuietMs), nullptr);

    agent_.RegisterAccount("PSTN");
    auto third = provider_.Next("REGISTER");
    ASSERT_NE(third, nullptr);
    provider_.Answer(*third, 180);
    result = commands_.NextOf<PstnCallDroppedCommand>(CMD_PSTN_CALL_DROPPED, kWaitMs);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetSuccess(), 0);
}

TEST_F(ProxyUserAgentTest, AFailedRegistrationIsRetriedWhileTheAccountWantsIt) {
    ProxyUserAgent agent{kFastTimers, ProviderTimings{120, 100, 400}};
    agent.SetAddresses(kAgentAddress, 0, kAgentAddress, 0);
    ASSERT_TRUE(agent.Start());
    agent.AddAccount("PSTN", kServerAddress, provider_.Port(), "ann", "pw", true, "example.test",
                     "", false, "");
    agent.RegisterAccount("PSTN");
    auto first = provider_.Next("REGISTER");
    ASSERT_NE(first, nullptr);
    provider_.Answer(*first, 403);
    auto retry = provider_.Next("REGISTER");
    ASSERT_NE(retry, nullptr);
    EXPECT_NE(retry->CallId(), first->CallId());
    provider_.Answer(*retry, 200);
    agent.Stop();
}

TEST_F(ProxyUserAgentTest, TheOfferCarriesOneSdpContentTypeAndCancelCarriesTheInvitesCSeq) {
    AddPstn();
    Register();
    std::string call_id;
    EXPECT_FALSE(agent_.PlaceCall("PSTN", 16000, "1800<sip:x>", call_id));
    EXPECT_FALSE(agent_.PlaceCall("Other", 16000, "1800", call_id));
    ASSERT_TRUE(agent_.PlaceCall("PSTN", 16000, "18005550100", call_id));

    std::string text;
    auto invite = provider_.Next("INVITE", &text);
    ASSERT_NE(invite, nullptr);
    EXPECT_EQ(invite->CallId(), call_id);
    EXPECT_EQ(invite->RequestUri(), "sip:18005550100@127.77.33.10");
    EXPECT_EQ(Count(text, "Content-Type:"), 1u) << text;
    EXPECT_THAT(text, HasSubstr("Content-Type: application/sdp\r\n"));
    EXPECT_THAT(text, Not(HasSubstr("text/plain")));
    EXPECT_EQ(invite->BodyText(), MakeProviderSdp(kAgentAddress, 16000));

    provider_.Answer(*invite, 407, ProxyChallenge);
    auto second = provider_.Next("INVITE", &text);
    ASSERT_NE(second, nullptr);
    EXPECT_THAT(text, HasSubstr("Proxy-Authorization: Digest username=\"ann\""));
    EXPECT_EQ(second->CSeqNumber(), invite->CSeqNumber() + 1);
    EXPECT_EQ(second->FromTag(), invite->FromTag());
    provider_.Answer(*second, 180);

    agent_.CancelCall(call_id);
    auto cancel = provider_.Next("CANCEL", &text);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->CSeqNumber(), second->CSeqNumber());
    EXPECT_EQ(cancel->TopViaBranch(), second->TopViaBranch());
    EXPECT_EQ(cancel->FromTag(), second->FromTag());
    EXPECT_EQ(cancel->RequestUri(), second->RequestUri());
    provider_.Answer(*cancel, 200);
    provider_.Answer(*second, 487);
    // The stack acknowledges the 487; the call ends without a word to the core.
    EXPECT_NE(provider_.Next("ACK"), nullptr);
    EXPECT_EQ(commands_.Next(kQuietMs), nullptr);
    EXPECT_EQ(agent_.FindTransaction(call_id), nullptr);
}

TEST_F(ProxyUserAgentTest, A200ThatCrossesOurCancelIsAcknowledgedAndEndedWithBye) {
    AddPstn();
    Register();
    std::string call_id;
    ASSERT_TRUE(agent_.PlaceCall("PSTN", 16000, "100", call_id));
    auto invite = provider_.Next("INVITE");
    ASSERT_NE(invite, nullptr);
    provider_.Answer(*invite, 180);
    agent_.CancelCall(call_id);
    auto cancel = provider_.Next("CANCEL");
    ASSERT_NE(cancel, nullptr);
    std::string tag;
    provider_.Answer(*invite, 200, [&tag](SipMessage& answer) {
        answer.AddContact("<sip:far@127.77.33.10:5070>");
        answer.SetBody(MakeProviderSdp("127.77.33.10", 20000), "application/sdp");
        tag = answer.ToTag();
    });
    provider_.Answer(*cancel, 200);

    auto ack = provider_.Next("ACK");
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->CSeqNumber(), invite->CSeqNumber());
    EXPECT_EQ(ack->ToTag(), tag);
    EXPECT_EQ(ack->RequestUri(), "sip:far@127.77.33.10:5070");
    auto bye = provider_.Next("BYE");
    ASSERT_NE(bye, nullptr);
    EXPECT_EQ(bye->ToTag(), tag);
    EXPECT_EQ(bye->FromTag(), invite->FromTag());
    EXPECT_GT(bye->CSeqNumber(), invite->CSeqNumber());
    // The user cancelled the call: the core hears nothing more of it.
    EXPECT_EQ(commands_.Next(kQuietMs), nullptr);
    EXPECT_EQ(agent_.FindTransaction(call_id), nullptr);
}

// An INVITE from the provider for the account's user.
std::unique_ptr<SipMessage> ProviderInvite(FakeProvider& provider, int agent_port,
                                           const std::string& user) {
    const std::string here = "127.77.33.10:" + std::to_string(provider.Port());
    auto invite =
        MakeRequest("INVITE", "<sip:" + user + "@127.77.33.1:" + std::to_string(agent_port) + ">",
                    "<sip:5550100@127.77.33.10>", "<sip:5550100@" + here + ">",
                    {"127.77.33.10", provider.Port()});
    invite->SetBody(MakeProviderSdp("127.77.33.10", 30000), "application/sdp");
    return invite;
}

// A request of the provider within the dialog of its INVITE that we answered with ok.
std::unique_ptr<SipMessage> ProviderInDialog(FakeProvider& provider, const std::string& method,
                                             const SipMessage& invite, const SipMessage& ok,
                                             uint32_t cseq) {
    auto request = MakeRequest(method, "<sip:ann@127.77.33.1>", "<sip:5550100@127.77.33.10>", "",
                               {"127.77.33.10", provider.Port()});
    request->SetCallId(invite.CallId());
    request->SetFromTag(invite.FromTag());
    request->SetToTag(ok.ToTag());
    request->SetCSeqNumber(cseq);
    return request;
}

TEST_F(ProxyUserAgentTest, ACallFromTheProviderRingsIsAnsweredAndEndedByTheProvider) {
    AddPstn();
    Register();
    auto invite = ProviderInvite(provider_, agent_.LocalPort(), "ann");
    provider_.Peer().SendTo(*invite->ToString(), agent_.LocalPort(), kAgentAddress);

    auto ring = provider_.NextAnswer(180, invite->CallId());
    ASSERT_NE(ring, nullptr);
    auto incoming = commands_.NextOf<PstnIncomingCallCommand>(CMD_PSTN_INCOMING_CALL, kWaitMs);
    ASSERT_NE(incoming, nullptr);
    EXPECT_EQ(incoming->GetCallId(), invite->CallId());
    EXPECT_EQ(incoming->GetAccount(), "PSTN");
    EXPECT_EQ(incoming->GetCaller(), "5550100");
    EXPECT_EQ(incoming->GetSdp(), MakeProviderSdp("127.77.33.10", 30000));

    agent_.AnswerCall(invite->CallId(), 16004);
    std::string text;
    auto ok = provider_.NextAnswer(200, invite->CallId(), &text);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->ToTag(), ring->ToTag());
    EXPECT_EQ(ok->BodyText(), MakeProviderSdp(kAgentAddress, 16004));
    EXPECT_EQ(Count(text, "Content-Type: application/sdp"), 1u);
    EXPECT_EQ(ok->FirstContactUri(), "sip:ann@127.77.33.1:" + std::to_string(agent_.LocalPort()));
    provider_.Peer().SendTo(*ProviderInDialog(provider_, "ACK", *invite, *ok, 1)->ToString(),
                            agent_.LocalPort(), kAgentAddress);

    // The provider ends the call: the 200 leaves twice, once bare from the SIP port.
    auto bye = ProviderInDialog(provider_, "BYE", *invite, *ok, 2);
    provider_.Peer().SendTo(*bye->ToString(), agent_.LocalPort(), kAgentAddress);
    std::vector<std::string> answers;
    while (answers.size() < 2) {
        std::optional<UdpPeer::Datagram> datagram = provider_.Peer().Receive(kWaitMs);
        ASSERT_TRUE(datagram);
        EXPECT_EQ(datagram->port, agent_.LocalPort());
        // A resent 200 to the INVITE may still cross our ACK.
        if (datagram->bytes.find("CSeq: 1 INVITE") == std::string::npos) {
            answers.push_back(datagram->bytes);
        }
    }
    for (const std::string& text : answers) {
        EXPECT_THAT(text, HasSubstr("SIP/2.0 200 OK"));
        EXPECT_THAT(text, HasSubstr("CSeq: 2 BYE"));
    }
    EXPECT_EQ(Count(answers[0] + answers[1], "User-Agent:"), 1u);
    auto ended = commands_.NextOf<PstnCallCommand>(CMD_PSTN_CALL_ENDED, kWaitMs);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->GetCallId(), invite->CallId());
}

TEST_F(ProxyUserAgentTest, OurAnswerIsResentUntilItsAckAndACallNeverAcknowledgedEndsWithBye) {
    AddPstn();
    Register();
    auto acknowledged = ProviderInvite(provider_, agent_.LocalPort(), "ann");
    provider_.Peer().SendTo(*acknowledged->ToString(), agent_.LocalPort(), kAgentAddress);
    ASSERT_NE(commands_.NextOf<PstnIncomingCallCommand>(CMD_PSTN_INCOMING_CALL, kWaitMs), nullptr);
    agent_.AnswerCall(acknowledged->CallId(), 16004);
    auto ok = provider_.NextAnswer(200, acknowledged->CallId());
    ASSERT_NE(ok, nullptr);
    auto resent = provider_.NextAnswer(200, acknowledged->CallId());
    ASSERT_NE(resent, nullptr);
    EXPECT_EQ(resent->ToTag(), ok->ToTag());
    EXPECT_EQ(resent->CSeqNumber(), 1u);
    EXPECT_EQ(resent->BodyText(), ok->BodyText());
    provider_.Peer().SendTo(*ProviderInDialog(provider_, "ACK", *acknowledged, *ok, 1)->ToString(),
                            agent_.LocalPort(), kAgentAddress);

    auto unacknowledged = ProviderInvite(provider_, agent_.LocalPort(), "ann");
    provider_.Peer().SendTo(*unacknowledged->ToString(), agent_.LocalPort(), kAgentAddress);
    ASSERT_NE(commands_.NextOf<PstnIncomingCallCommand>(CMD_PSTN_INCOMING_CALL, kWaitMs), nullptr);
    agent_.AnswerCall(unacknowledged->CallId(), 16006);

    // The agent gives up on the second call after 64 x T1, later than it would have on the first:
    // whatever the first call gets arrives before the second call's BYE.
    std::map<std::string, int> answers;
    std::unique_ptr<SipMessage> bye;
    while (bye == nullptr) {
        std::optional<UdpPeer::Datagram> datagram =
            provider_.Peer().Receive(64 * kFastTimers.t1_ms + kWaitMs);
        ASSERT_TRUE(datagram) << "no BYE";
        auto message = SipMessage::Parse(datagram->bytes.data(), datagram->bytes.size());
        ASSERT_NE(message, nullptr);
        if (message->IsResponse() && message->StatusCode() == 200) {
            ++answers[message->CallId()];
        } else if (message->IsRequest() && message->Method() == "BYE") {
            ASSERT_EQ(message->CallId(), unacknowledged->CallId());
            bye = std::move(message);
        }
    }
    // One resent 200 may have crossed the ACK.
    EXPECT_LE(answers[acknowledged->CallId()], 1);
    EXPECT_GE(answers[unacknowledged->CallId()], 3);
    EXPECT_EQ(bye->RequestUri(), "sip:5550100@127.77.33.10:" + std::to_string(provider_.Port()));
    EXPECT_EQ(bye->ToTag(), unacknowledged->FromTag());
    EXPECT_FALSE(bye->FromTag().empty());
    auto ended = commands_.NextOf<PstnCallCommand>(CMD_PSTN_CALL_ENDED, kWaitMs);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->GetCallId(), unacknowledged->CallId());
    EXPECT_EQ(agent_.FindTransaction(unacknowledged->CallId()), nullptr);
    EXPECT_NE(agent_.FindTransaction(acknowledged->CallId()), nullptr);
}

TEST_F(ProxyUserAgentTest, OnlyTheAddressTheAccountRegisteredWithCanCallIt) {
    AddPstn();
    FakeProvider stranger("127.77.33.14");
    auto before = ProviderInvite(provider_, agent_.LocalPort(), "ann");
    provider_.Peer().SendTo(*before->ToString(), agent_.LocalPort(), kAgentAddress);
    Register();
    auto forged = ProviderInvite(stranger, agent_.LocalPort(), "ann");
    stranger.Peer().SendTo(*forged->ToString(), agent_.LocalPort(), kAgentAddress);
    auto invite = ProviderInvite(provider_, agent_.LocalPort(), "ann");
    provider_.Peer().SendTo(*invite->ToString(), agent_.LocalPort(), kAgentAddress);

    // The three INVITEs are handled in order: only the last one rings, and nobody else hears a
    // word from the agent.
    auto incoming = commands_.NextOf<PstnIncomingCallCommand>(CMD_PSTN_INCOMING_CALL, kWaitMs);
    ASSERT_NE(incoming, nullptr);
    EXPECT_EQ(incoming->GetCallId(), invite->CallId());
    EXPECT_FALSE(stranger.Peer().Receive(kQuietMs));
    EXPECT_EQ(agent_.FindTransaction(before->CallId()), nullptr);
    EXPECT_EQ(agent_.FindTransaction(forged->CallId()), nullptr);
}

TEST_F(ProxyUserAgentTest, ARemovedAccountIsUnregisteredWhenItWasRegistered) {
    AddPstn();
    agent_.AddAccount("acct-2", kServerAddress, provider_.Port(), "bob", "pw", false,
                      "example.test", "", false, "");
    Register();
    agent_.RemoveAccount("acct-2");
    agent_.RemoveAccount("PSTN");
    EXPECT_EQ(agent_.RegistrationState("PSTN"), -1);

    // Only the registered account's binding is removed, through the challenge like any other.
    std::string text;
    auto first = provider_.Next("REGISTER", &text);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FromUser(), "ann");
    EXPECT_THAT(text, HasSubstr("Expires: 0\r\n"));
    EXPECT_THAT(
        text,
        HasSubstr("Contact: <sip:ann@127.77.33.1:" + std::to_string(agent_.LocalPort()) + ">"));
    provider_.Answer(*first, 401, Challenge);
    auto second = provider_.Next("REGISTER", &text);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->CallId(), first->CallId());
    EXPECT_THAT(text, HasSubstr("Authorization: Digest username=\"ann\""));
    EXPECT_THAT(text, HasSubstr("Expires: 0\r\n"));
    provider_.Answer(*second, 200);
    // The core has already forgotten the account: no result reaches it.
    EXPECT_EQ(commands_.Next(kQuietMs), nullptr);
    EXPECT_EQ(agent_.FindTransaction(first->CallId()), nullptr);
}

TEST_F(ProxyUserAgentTest, ACallForNoAccountIsRefusedAndADeclinedCallGetsItsRefusal) {
    AddPstn();
    Register();
    auto stranger = ProviderInvite(provider_, agent_.LocalPort(), "nobody");
    provider_.Peer().SendTo(*stranger->ToString(), agent_.LocalPort(), kAgentAddress);
    EXPECT_NE(provider_.NextAnswer(404, stranger->CallId()), nullptr);
    EXPECT_EQ(commands_.Next(kQuietMs), nullptr);

    // The user's refusal, and the program's while it cannot take calls.
    for (const int32_t status : {603, 480}) {
        SCOPED_TRACE(status);
        auto invite = ProviderInvite(provider_, agent_.LocalPort(), "ann");
        provider_.Peer().SendTo(*invite->ToString(), agent_.LocalPort(), kAgentAddress);
        ASSERT_NE(commands_.NextOf<PstnIncomingCallCommand>(CMD_PSTN_INCOMING_CALL, kWaitMs),
                  nullptr);
        agent_.DeclineCall(invite->CallId(), status);
        std::string declined;
        while (std::optional<UdpPeer::Datagram> datagram = provider_.Peer().Receive(kWaitMs)) {
            if (datagram->bytes.find("SIP/2.0 " + std::to_string(status)) == 0) {
                declined = datagram->bytes;
                break;
            }
        }
        EXPECT_THAT(declined, HasSubstr("CSeq: 1 INVITE"));
        EXPECT_EQ(agent_.FindTransaction(invite->CallId()), nullptr);
    }
}

TEST_F(ProxyUserAgentTest, RportOfAnAnswerMovesTheContactPort) {
    AddPstn();
    Register();
    std::string call_id;
    ASSERT_TRUE(agent_.PlaceCall("PSTN", 16000, "100", call_id));
    auto invite = provider_.Next("INVITE");
    ASSERT_NE(invite, nullptr);
    // The NAT in front of the agent maps its port to 40001, as the answer's Via says.
    std::unique_ptr<SipMessage> answer = MakeResponse(*invite, 407);
    ProxyChallenge(*answer);
    std::string text = *answer->ToString();
    ReplaceAll(text, ";rport", ";rport=40001");
    provider_.Peer().SendTo(text, invite->SourcePort(), invite->SourceAddress());

    auto second = provider_.Next("INVITE", &text);
    ASSERT_NE(second, nullptr);
    EXPECT_THAT(text, HasSubstr("Contact: <sip:ann@127.77.33.1:40001>"));
}

TEST_F(ProxyUserAgentTest, KeepAlivesGoToEveryServerOrOnlyToTheOutboundProxy) {
    FakeProvider other("127.77.33.11");
    AddPstn();
    agent_.AddAccount("acct-2", "127.77.33.11", other.Port(), "bob", "pw", false, "other.test", "",
                      false, "");
    // A second account under a name already taken leaves the first as it was.
    agent_.AddAccount("PSTN", "127.77.33.12", 5060, "eve", "pw", true, "evil.test", "", false, "");
    agent_.SendPinholeKeepAlives();
    for (FakeProvider* server : {&provider_, &other}) {
        std::optional<UdpPeer::Datagram> datagram = server->Peer().Receive(kWaitMs);
        ASSERT_TRUE(datagram);
        EXPECT_EQ(datagram->bytes, std::string(1, '\0'));
        EXPECT_EQ(datagram->port, agent_.LocalPort());
    }

    FakeProvider proxy("127.77.33.13");
    agent_.SetOutboundProxy("127.77.33.13", proxy.Port());
    agent_.SendPinholeKeepAlives();
    std::optional<UdpPeer::Datagram> datagram = proxy.Peer().Receive(kWaitMs);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->bytes.size(), 1u);
    EXPECT_FALSE(provider_.Peer().Receive(kQuietMs));
    EXPECT_FALSE(other.Peer().Receive(0));
    // Requests go to the proxy too, still addressed to the account's server.
    agent_.RegisterAccount("PSTN");
    auto request = proxy.Next("REGISTER");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->RequestUri(), "sip:example.test");
    // Raw texts are bounded by the datagram buffer.
    EXPECT_FALSE(agent_.SendRawText(std::string(ProxyUserAgent::kRawTextLimit + 1, 'x'),
                                    "127.77.33.13", proxy.Port()));
    EXPECT_TRUE(agent_.SendRawText("hello", "127.77.33.13", proxy.Port()));
}

TEST_F(ProxyUserAgentTest, CallsNeedARegisteredAccount) {
    AddPstn();
    agent_.RegisterAccount("PSTN");
    ASSERT_NE(provider_.Next("REGISTER"), nullptr);
    std::string call_id;
    EXPECT_EQ(agent_.RegistrationState("PSTN"), 1);
    EXPECT_FALSE(agent_.PlaceCall("PSTN", 16000, "100", call_id));
    EXPECT_EQ(provider_.Next("INVITE", nullptr, kQuietMs), nullptr);
}

}  // namespace
}  // namespace torvex
