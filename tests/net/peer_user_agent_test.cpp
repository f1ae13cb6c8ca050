#include "net/peer_user_agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/command_worker.h"
#include "commands/incoming_message_command.h"
#include "commands/incoming_notify_command.h"
#include "commands/peer_state_command.h"
#include "foundation/blowfish.h"
#include "foundation/text_helpers.h"
#include "net/forwarding_header.h"
#include "net/notify_uat.h"
#include "net/sip_message_builder.h"
#include "platform/file_registry.h"
#include "service/contact_answer.h"
#include "service/service_answer.h"
#include "tests/support/sip_header_names.h"
#include "tests/support/sip_relay_stub.h"
#include "tests/support/sip_udp_peer.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using test::UdpPeer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// 64 x T1 = 3.2 s until an unanswered NOTIFY ends with the stack's 408: well beyond the quiet
// windows below, so that no transaction times out while a test waits for silence.
constexpr SipTimers kFastTimers{50, 250};
// How long a test waits for something that should not come.
constexpr int kQuietMs = 300;

struct User {
    std::string login;
    std::string aid;
    std::string key;  // what peers encipher with: first and last eight of the aid, upper-cased
};
const User kAlice{"alice", "a1b2c3d4-1111-2222-3333-e5f6a7b8c9d0", "A1B2C3D4A7B8C9D0"};
const User kBob{"bob", "0f1e2d3c-4444-5555-6666-4b5a69788796", "0F1E2D3C69788796"};
const User kCarol{"carol", "c0c0c0c0-7777-8888-9999-aabbccddeeff", "C0C0C0C0CCDDEEFF"};

// Runs a real command worker and keeps what it is given.
class PostedCommands {
public:
    PostedCommands() {
        worker_.SetDispatcher(this, &PostedCommands::Keep);
        worker_.Start();
    }
    ~PostedCommands() { worker_.Stop(); }

    CommandWorker* Worker() { return &worker_; }

    std::unique_ptr<CoreCommand> Next(int timeout_ms) {
        std::unique_lock<std::mutex> hold(mutex_);
        if (!arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                               [this] { return !kept_.empty(); })) {
            return nullptr;
        }
        std::unique_ptr<CoreCommand> command = std::move(kept_.front());
        kept_.pop_front();
        return command;
    }

    // The next command, which must be a peer state.
    std::optional<std::pair<std::string, int>> NextState(int timeout_ms) {
        std::unique_ptr<CoreCommand> command = Next(timeout_ms);
        if (command == nullptr || command->GetType() != CMD_PEER_STATE) {
            return std::nullopt;
        }
        auto* state = static_cast<PeerStateCommand*>(command.get());
        return std::make_pair(state->GetCid(), static_cast<int>(state->GetState()));
    }

private:
    static void Keep(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<PostedCommands*>(context);
        std::lock_guard lock(self->mutex_);
        self->kept_.push_back(std::move(command));
        self->arrived_.notify_all();
    }

    CommandWorker worker_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::unique_ptr<CoreCommand>> kept_;
};

// Type and body of a command 9 or 11.
std::pair<uint32_t, std::string> BodyOf(const std::unique_ptr<CoreCommand>& command) {
    if (command == nullptr) {
        return {0, ""};
    }
    if (command->GetType() == CMD_INCOMING_MESSAGE) {
        return {CMD_INCOMING_MESSAGE,
                static_cast<IncomingMessageCommand*>(command.get())->GetBody()};
    }
    if (command->GetType() == CMD_INCOMING_NOTIFY) {
        return {CMD_INCOMING_NOTIFY, static_cast<IncomingNotifyCommand*>(command.get())->GetBody()};
    }
    return {command->GetType(), ""};
}

// Where the command 9 or 11 says its request came from.
PeerSource SourceOf(const std::unique_ptr<CoreCommand>& command) {
    if (command != nullptr && command->GetType() == CMD_INCOMING_MESSAGE) {
        return static_cast<IncomingMessageCommand*>(command.get())->GetSource();
    }
    if (command != nullptr && command->GetType() == CMD_INCOMING_NOTIFY) {
        return static_cast<IncomingNotifyCommand*>(command.get())->GetSource();
    }
    return {};
}

std::string Shown(const PeerSource& source) {
    return source.address + ":" + std::to_string(source.port) + (source.service ? " service" : "");
}

std::string NameAddress(const User& user, const std::string& host, int port) {
    std::string upper = ToUpper(user.login);
    return upper + " <sip:" + upper + "@" + host + ":" + std::to_string(port) + ">";
}

// The user as a contact, with its private and public addresses on loopback.
PeerContact ContactOf(const User& user, int private_port, int public_port) {
    return {user.login, "cid-" + user.login, "127.0.0.1", private_port, "127.0.0.1", public_port};
}

std::unique_ptr<PeerUserAgent> StartAgent(const User& user, CommandWorker* worker,
                                          const std::string& relay_host = "127.0.0.1",
                                          const std::string& public_address = "127.0.0.1",
                                          int public_port = 0,
                                          std::function<int64_t()> now = WallClockMs) {
    auto agent = std::make_unique<PeerUserAgent>(kFastTimers, std::move(now));
    agent->SetAddresses("127.0.0.1", 0, public_address, public_port, ToUpper(user.login),
                        relay_host, "127.0.0.1");
    agent->SetCommandWorker(worker);
    EXPECT_TRUE(agent->Start());
    agent->SetRelayName("5c0ffee0-aaaa-bbbb-cccc-ddddeeeeffff");
    agent->SetOwnKey(user.aid);
    return agent;
}

// A user's end played by a plain socket: enciphers what it sends with the receiver's key and
// deciphers what it receives with its own.
class RawPeer {
public:
    explicit RawPeer(User user) : user_(std::move(user)) {}

    int Port() const { return socket_.Port(); }

    std::optional<std::string> Receive(int timeout_ms) {
        std::optional<UdpPeer::Datagram> datagram = socket_.Receive(timeout_ms);
        if (!datagram || datagram->bytes.size() % 8 != 0) {
            return std::nullopt;
        }
        std::string text = datagram->bytes;
        Blowfish(user_.key.data(), user_.key.size())
            .Decrypt(text.data(), text.size(), CIPHER_MODE_CBC);
        return text;
    }

    // The next request with a Call-ID not seen before: retransmissions are passed over.
    std::unique_ptr<SipMessage> NextRequest(int timeout_ms) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < deadline) {
            std::optional<std::string> text = Receive(20);
            auto message = text ? SipMessage::Parse(text->data(), text->size()) : nullptr;
            if (message != nullptr && message->IsRequest() &&
                call_ids_.insert(message->CallId()).second) {
                last_text_ = *text;
                return message;
            }
        }
        return nullptr;
    }
    const std::string& LastText() const { return last_text_; }

    // Answers, or sends a request, to an agent on loopback.
    void Send(const SipMessage& message, const User& receiver, int port) {
        std::optional<std::string> text = message.ToString();
        ASSERT_TRUE(text);
        SendText(*text, receiver, port);
    }
    void SendText(const std::string& text, const User& receiver, int port) {
        ASSERT_TRUE(socket_.SendTo(SipRelay::EncipherMessage(text, receiver.key), port));
    }

    std::unique_ptr<SipMessage> Request(const std::string& method, const User& receiver, int port,
                                        const std::string& body) {
        std::string self = NameAddress(user_, "127.0.0.1", Port());
        auto request = MakeRequest(method, NameAddress(receiver, "127.0.0.1", port), self, self,
                                   {"127.0.0.1", Port()});
        if (!body.empty()) {
            request->SetBody(body, "text/plain");
        }
        return request;
    }

private:
    User user_;
    UdpPeer socket_;
    std::set<std::string> call_ids_;
    std::string last_text_;
};

// Alice and Bob, each an agent with its own worker, directly or through the relay server.
class TwoAgentsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        bool relayed = GetParam();
        if (relayed) {
            stub_ = std::make_unique<test::SipRelayStub>(std::string(kDefaultRelayKey));
            ASSERT_TRUE(stub_->IsListening());
        }
        std::string relay_host = relayed ? stub_->Address() : "127.0.0.1";
        alice_ = StartAgent(kAlice, alice_posted_.Worker(), relay_host);
        bob_ = StartAgent(kBob, bob_posted_.Worker(), relay_host);
        alice_->SetPeerKey("BOB", kBob.aid);
        bob_->SetPeerKey("Alice", kAlice.aid);
        if (relayed) {
            alice_->AddRelayedPeer("bob", "127.0.0.1", bob_->LocalPort());
        }
        bob_contact_ = ContactOf(kBob, bob_->LocalPort(), bob_->LocalPort());
    }

    std::unique_ptr<test::SipRelayStub> stub_;
    PostedCommands alice_posted_;
    PostedCommands bob_posted_;
    std::unique_ptr<PeerUserAgent> alice_;
    std::unique_ptr<PeerUserAgent> bob_;
    PeerContact bob_contact_;
};

TEST_P(TwoAgentsTest, MessageNotifyAndProbeReachThePeer) {
    alice_->SendMessage(bob_contact_, PEER_PATH_PRIVATE, "<torvex><Chat>hi</Chat></torvex>");
    auto message = bob_posted_.Next(2000);
    EXPECT_EQ(BodyOf(message), std::make_pair(CMD_INCOMING_MESSAGE,
                                              std::string("<torvex><Chat>hi</Chat></torvex>")));
    // Straight or through the relay, it comes from alice's own socket.
    EXPECT_EQ(Shown(SourceOf(message)), "127.0.0.1:" + std::to_string(alice_->LocalPort()));

    alice_->SendNotify(bob_contact_, PEER_PATH_PUBLIC, "<NotifyHF/>", false);
    EXPECT_EQ(BodyOf(bob_posted_.Next(2000)),
              std::make_pair(CMD_INCOMING_NOTIFY, std::string("<NotifyHF/>")));

    // The probe has no body: Bob's core hears nothing, Alice's hears Bob's 200.
    alice_->SendProbeNotify(bob_contact_, PEER_PATH_PRIVATE, "");
    EXPECT_EQ(alice_posted_.NextState(2000), std::make_pair(std::string("cid-bob"), 0));
    EXPECT_EQ(bob_posted_.Next(kQuietMs), nullptr);
    EXPECT_EQ(alice_posted_.Next(0), nullptr);  // the MESSAGE's and NOTIFY's 200s report nothing

    if (stub_ != nullptr) {
        auto forwarded = stub_->Next(0);
        ASSERT_TRUE(forwarded);
        EXPECT_EQ(forwarded->peer_address, "127.0.0.1");
        EXPECT_EQ(forwarded->peer_port, static_cast<uint32_t>(bob_->LocalPort()));
    }
}

INSTANTIATE_TEST_SUITE_P(DirectAndRelayed, TwoAgentsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Relayed" : "Direct";
                         });

TEST(PeerUserAgentTest, RequestTextsFollowThePeerPath) {
    struct Case {
        int32_t path;
        std::string from_host;
        bool to_public;
    };
    for (const Case& c :
         {Case{PEER_PATH_PRIVATE, "127.0.0.1", false}, Case{PEER_PATH_PUBLIC, "127.0.0.3", true}}) {
        SCOPED_TRACE(c.path);
        RawPeer bob_private(kBob);
        RawPeer bob_public(kBob);
        auto alice = StartAgent(kAlice, nullptr, "127.0.0.1", "127.0.0.3", 41000);
        alice->SetPeerKey("bob", kBob.aid);
        int from_port = c.to_public ? 41000 : alice->LocalPort();
        RawPeer& target = c.to_public ? bob_public : bob_private;
        RawPeer& other = c.to_public ? bob_private : bob_public;

        alice->SendMessage(ContactOf(kBob, bob_private.Port(), bob_public.Port()), c.path, "hello");
        auto message = target.NextRequest(2000);
        ASSERT_NE(message, nullptr);
        std::string message_text = target.LastText();
        alice->SendNotify(ContactOf(kBob, bob_private.Port(), bob_public.Port()), c.path, "",
                          false);
        auto notify = target.NextRequest(2000);
        ASSERT_NE(notify, nullptr);
        std::string notify_text = target.LastText();

        std::string to = NameAddress(kBob, "127.0.0.1", target.Port());
        std::string from = NameAddress(kAlice, c.from_host, from_port);
        for (const std::string& text : {message_text, notify_text}) {
            EXPECT_THAT(text, HasSubstr("\r\nTo: " + to + "\r\n"));
            EXPECT_THAT(text, HasSubstr("\r\nFrom: " + from + ";tag="));
            EXPECT_THAT(text, HasSubstr("\r\nContact: " + from + "\r\n"));
            EXPECT_THAT(text, HasSubstr("\r\nVia: SIP/2.0/UDP "));
            EXPECT_THAT(text, HasSubstr("\r\nUser-Agent: torvex Personal Switchboard(TM)\r\n"));
            EXPECT_THAT(text, HasSubstr("\r\nAllow: INVITE, BYE, CANCEL, ACK, OPTIONS, REFER, "
                                        "NOTIFY, MESSAGE, SUBSCRIBE, INFO\r\n"));
        }
        EXPECT_THAT(message_text,
                    StartsWith("MESSAGE sip:BOB@127.0.0.1:" + std::to_string(target.Port())));
        EXPECT_THAT(notify_text,
                    StartsWith("NOTIFY sip:BOB@127.0.0.1:" + std::to_string(target.Port())));
        EXPECT_EQ(notify->CSeqNumber(), message->CSeqNumber() + 1);
        EXPECT_NE(notify->CallId(), message->CallId());
        EXPECT_EQ(message->BodyText(), "hello");
        EXPECT_THAT(message_text, HasSubstr("\r\nContent-Type: text/plain\r\n"));
        EXPECT_EQ(notify->BodyText(), "");
        EXPECT_THAT(notify_text, Not(HasSubstr("Content-Type")));
        EXPECT_EQ(other.Receive(0), std::nullopt);
    }
}

TEST(PeerUserAgentTest, ContactWithoutUsableAddressOrPathGetsNothing) {
    RawPeer bob(kBob);
    auto alice = StartAgent(kAlice, nullptr);
    alice->SetPeerKey("bob", kBob.aid);
    PeerContact unusable = ContactOf(kBob, bob.Port(), bob.Port());
    unusable.nat_ip = "0.0.0.0";
    alice->SendMessage(unusable, PEER_PATH_PRIVATE, "x");
    alice->SendNotify(unusable, PEER_PATH_PRIVATE, "x", true);
    alice->SendProbeNotify(unusable, PEER_PATH_PRIVATE, "");
    alice->SendMessage(ContactOf(kBob, bob.Port(), bob.Port()), 3, "x");
    EXPECT_EQ(bob.Receive(kQuietMs), std::nullopt);

    // None of them left a probe pending that would hold back the next one.
    alice->SendProbeNotify(ContactOf(kBob, bob.Port(), bob.Port()), PEER_PATH_PRIVATE, "");
    EXPECT_NE(bob.NextRequest(2000), nullptr);
}

// A contact entry's value as the service writes it: markup signs and control characters as
// character references.
std::string EntryValue(std::string_view text) {
    std::string value;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        value += byte < 0x20 || c == '<' || c == '>' || c == '&' ? "&#" + std::to_string(byte) + ";"
                                                                 : std::string(1, c);
    }
    return value;
}

// Texts a hostile service could give as a contact's addresses and login. Read from the entry,
// none is an address. Handed to the agent as one, none is sent to. Made the start of a login,
// each makes no request, or one with the usual header lines and the login in its To.
TEST(PeerUserAgentTest, HostileContactTextsNeverShapeARequest) {
    struct Case {
        const char* name;
        std::string text;
        bool a_login;  // whether the text followed by "bob" makes a login that can be addressed
    };
    const Case cases[] = {
        {"'>' and a line break", "127.0.0.1>x\r\nVia: SIP/2.0/UDP 10.9.9.9:5060;branch=z9hG4bKx",
         false},
        {"'>' first", ">127.0.0.1", false},
        {"a line break first", "\r\nX-Added: 1\r\n", false},
        {"a NUL first",
         std::string("\0"
                     "127.0.0.1",
                     10),
         false},
        {"a host name", "localhost", true},
        {"an IPv6 text", "::1", false},
        {"an empty text", "", true},
    };
    RawPeer bob(kBob);
    auto alice = StartAgent(kAlice, nullptr);
    alice->SetPeerKey("bob", kBob.aid);
    alice->SendMessage(ContactOf(kBob, bob.Port(), bob.Port()), PEER_PATH_PRIVATE, "x");
    ASSERT_NE(bob.NextRequest(2000), nullptr);
    const std::vector<std::string> usual = test::SipHeaderNames(bob.LastText());
    ASSERT_THAT(usual, ::testing::Contains("To"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceAnswer entry;
        ASSERT_TRUE(entry.Parse("<torvex><CT><LoginID>bob</LoginID><IP>" + EntryValue(c.text) +
                                "</IP><NatIP>" + EntryValue(c.text) + "</NatIP></CT></torvex>"));
        entry.Root().Walk([](std::string_view, const AnswerNode& child) {
            const ContactRecord contact = ReadContact(child);
            EXPECT_EQ(contact.ip + " " + contact.nat_ip, "0.0.0.0 0.0.0.0");
            const ContactRequest request = ReadContactRequest(child);
            EXPECT_EQ(request.ip + " " + request.nat_ip, "0.0.0.0 0.0.0.0");
            return true;
        });

        PeerContact at = ContactOf(kBob, bob.Port(), bob.Port());
        at.ip = c.text;
        at.nat_ip = c.text;
        alice->SendMessage(at, PEER_PATH_PRIVATE, "x");
        alice->SendNotify(at, PEER_PATH_PUBLIC, "x", true);
        EXPECT_EQ(bob.NextRequest(kQuietMs), nullptr);

        PeerContact named = ContactOf(kBob, bob.Port(), bob.Port());
        named.login_id = c.text + "bob";
        alice->SetPeerKey(named.login_id, kBob.aid);
        alice->SendMessage(named, PEER_PATH_PRIVATE, "x");
        const std::unique_ptr<SipMessage> request = bob.NextRequest(c.a_login ? 2000 : kQuietMs);
        ASSERT_EQ(request != nullptr, c.a_login);
        if (request != nullptr) {
            EXPECT_EQ(test::SipHeaderNames(bob.LastText()), usual);
            EXPECT_EQ(request->ToUser(), ToUpper(named.login_id));
        }
    }
}

TEST(PeerUserAgentTest, RequestsFromAPeerArePostedAndAnswered) {
    struct Case {
        std::string method;
        std::string body;
        uint32_t posted;  // 0: nothing
        bool answered;
    };
    PostedCommands posted;
    auto bob = StartAgent(kBob, posted.Worker());
    bob->SetPeerKey("carol", kCarol.aid);
    for (const Case& c : {Case{"MESSAGE", "<torvex>B</torvex>", CMD_INCOMING_MESSAGE, true},
                          Case{"NOTIFY", "<NotifySignIn/>", CMD_INCOMING_NOTIFY, true},
                          Case{"MESSAGE", "", 0, true}, Case{"NOTIFY", "", 0, true},
                          Case{"OPTIONS", "", 0, false}}) {
        SCOPED_TRACE(c.method + " " + c.body);
        RawPeer carol(kCarol);
        auto request = carol.Request(c.method, kBob, bob->LocalPort(), c.body);
        carol.Send(*request, kBob, bob->LocalPort());

        std::optional<std::string> answer = carol.Receive(c.answered ? 2000 : kQuietMs);
        if (c.answered) {
            ASSERT_TRUE(answer);
            EXPECT_THAT(*answer, StartsWith("SIP/2.0 200 OK\r\n"));
            EXPECT_THAT(*answer, HasSubstr(request->CallId()));
            EXPECT_THAT(*answer, HasSubstr("\r\nUser-Agent: torvex Personal Switchboard(TM)\r\n"));
        } else {
            EXPECT_EQ(answer, std::nullopt);
        }
        std::unique_ptr<CoreCommand> command = posted.Next(c.posted != 0 ? 2000 : 0);
        if (c.posted != 0) {
            EXPECT_EQ(BodyOf(command), std::make_pair(c.posted, c.body));
        } else {
            EXPECT_EQ(command, nullptr);
        }
        EXPECT_EQ(posted.Next(0), nullptr);  // exactly one
    }
}

// What the relay server forwards is posted as from the sender its stamp names, and what comes
// straight as from its socket, whatever its From says; neither is the service's for where it came
// from, not even a stamp naming the relay's own SIP relay port.
TEST(PeerUserAgentTest, EachRequestIsPostedWithWhereItCameFrom) {
    UdpPeer relay("127.77.71.1", kSipRelayServerPort);
    ASSERT_NE(relay.Port(), 0);
    UdpPeer relay_other_port("127.77.71.1");
    PostedCommands posted;
    auto bob = StartAgent(kBob, posted.Worker(), relay.Address());
    RawPeer carol(kCarol);
    const auto text = [&](const std::string& method) {
        return carol.Request(method, kBob, bob->LocalPort(), "<torvex/>")->ToString().value();
    };
    const auto stamped = [&](const std::string& method, const std::string& address, int port) {
        return EncodeForwardingHeader(
                   {relay.Address(), kForwardingStunPort, address, static_cast<uint32_t>(port)},
                   kDefaultRelayKey) +
               SipRelay::EncipherMessage(text(method), kBob.key);
    };

    carol.Send(*carol.Request("MESSAGE", kBob, bob->LocalPort(), "<torvex/>"), kBob,
               bob->LocalPort());
    EXPECT_EQ(Shown(SourceOf(posted.Next(2000))), "127.0.0.1:" + std::to_string(carol.Port()));
    relay.SendTo(stamped("NOTIFY", "127.77.71.9", 5070), bob->LocalPort());
    EXPECT_EQ(Shown(SourceOf(posted.Next(2000))), "127.77.71.9:5070");
    relay.SendTo(stamped("NOTIFY", relay.Address(), kSipRelayServerPort), bob->LocalPort());
    EXPECT_EQ(Shown(SourceOf(posted.Next(2000))), "127.77.71.1:4100");
    relay.SendTo(stamped("MESSAGE", relay.Address(), 3478), bob->LocalPort());
    EXPECT_EQ(Shown(SourceOf(posted.Next(2000))), "127.77.71.1:3478");
    relay_other_port.SendTo(SipRelay::EncipherMessage(text("NOTIFY"), kBob.key), bob->LocalPort());
    EXPECT_EQ(Shown(SourceOf(posted.Next(2000))),
              "127.77.71.1:" + std::to_string(relay_other_port.Port()));
}

// The service's own notice is the one whose stamp holds under the session's key: posted as the
// service's, the stamp taken off, from wherever it came, and once. A stamp under another key is
// dropped with what it came on.
TEST(PeerUserAgentTest, OnlyTheServicesStampMakesANoticeTheServices) {
    constexpr char kSessionKey[] =
        "FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA99887766554433221100";
    PostedCommands posted;
    auto bob = StartAgent(kBob, posted.Worker());
    bob->SetPeerKey("alice", kAlice.aid);
    bob->SetServiceKey(kSessionKey, WallClockMs());
    RawPeer relay(kAlice);
    const std::string document = "<torvex><NotifyDeny><RID>3</RID></NotifyDeny></torvex>";
    ServiceKey other = *ReadServiceKey(kSessionKey);
    other[0] ^= 1;
    const auto notice = [&](uint64_t number, const ServiceKey& key) {
        return relay.Request(
            "NOTIFY", kBob, bob->LocalPort(),
            StampServiceDocument(document, "NOTIFY", "ALICE", {WallClockMs(), number}, key));
    };
    const auto stamped = notice(1, *ReadServiceKey(kSessionKey));
    relay.Send(*stamped, kBob, bob->LocalPort());
    std::unique_ptr<CoreCommand> command = posted.Next(2000);
    EXPECT_EQ(BodyOf(command), std::make_pair(CMD_INCOMING_NOTIFY, document));
    EXPECT_EQ(Shown(SourceOf(command)), "127.0.0.1:" + std::to_string(relay.Port()) + " service");
    // The same notice again, and one stamped under another key, are dropped; both are answered.
    stamped->SetCallId("again");
    relay.Send(*stamped, kBob, bob->LocalPort());
    relay.Send(*notice(2, other), kBob, bob->LocalPort());
    EXPECT_EQ(posted.Next(kQuietMs), nullptr);
    int answered = 0;
    while (const std::optional<std::string> answer = relay.Receive(kQuietMs)) {
        answered += answer->starts_with("SIP/2.0 200 OK\r\n") ? 1 : 0;
    }
    EXPECT_EQ(answered, 3);
}

// A sealed document from a user for whom the agent holds no pair key yet (one who is not a
// contact) is posted without its seal, which goes along unjudged with the request's Call-ID.
TEST(PeerUserAgentTest, ASealWithoutItsKeyGoesAlongUnjudged) {
    constexpr char kPairKey[] = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    PostedCommands alice_posted;
    auto alice = StartAgent(kAlice, alice_posted.Worker());
    alice->SetPeerKey("bob", kBob.aid);
    PostedCommands bob_posted;
    auto bob = StartAgent(kBob, bob_posted.Worker());
    bob->SetPeerKey("alice", kAlice.aid);
    bob->SetPairKey("alice", kAlice.aid, kPairKey);
    const std::string document = "<torvex><NotifyAllow><RID>3</RID></NotifyAllow></torvex>";
    bob->SendNotify(ContactOf(kAlice, alice->LocalPort(), alice->LocalPort()), PEER_PATH_PRIVATE,
                    document, false);
    std::unique_ptr<CoreCommand> command = alice_posted.Next(2000);
    EXPECT_EQ(BodyOf(command), std::make_pair(CMD_INCOMING_NOTIFY, document));
    const PeerSource source = SourceOf(command);
    EXPECT_FALSE(source.sealed);
    ASSERT_FALSE(source.unjudged_seal.empty());
    EXPECT_TRUE(SealMatches(source.unjudged_seal, document,
                            {"NOTIFY", "BOB", "ALICE", source.call_id}, *ReadPairKey(kPairKey)));

    // Once the key is there, the agent judges the seal itself.
    alice->SetPairKey("bob", kBob.aid, kPairKey);
    bob->SendNotify(ContactOf(kAlice, alice->LocalPort(), alice->LocalPort()), PEER_PATH_PRIVATE,
                    document, false);
    const PeerSource judged = SourceOf(alice_posted.Next(2000));
    EXPECT_TRUE(judged.sealed);
    EXPECT_TRUE(judged.unjudged_seal.empty());
}

// A probe to a peer whose answers the test writes.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        alice_ = StartAgent(kAlice, posted_.Worker());
        alice_->SetPeerKey("bob", kBob.aid);
    }

    // The probe as Bob received it, or null when none came.
    std::unique_ptr<SipMessage> Probe(int timeout_ms = 2000) {
        alice_->SendProbeNotify(ContactOf(kBob, bob_.Port(), bob_.Port()), PEER_PATH_PRIVATE, "");
        return bob_.NextRequest(timeout_ms);
    }

    void Answer(const SipMessage& probe, int code) {
        bob_.Send(*MakeResponse(probe, code), kAlice, alice_->LocalPort());
    }

    PostedCommands posted_;
    RawPeer bob_{kBob};
    std::unique_ptr<PeerUserAgent> alice_;
};

TEST_F(ProbeTest, OnlyTheFinalAnswerDecidesAndOnlyOneProbeIsPending) {
    auto probe = Probe();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(Probe(kQuietMs), nullptr);  // still pending: nothing new goes out

    Answer(*probe, 100);
    EXPECT_EQ(posted_.Next(kQuietMs), nullptr);
    std::shared_ptr<PeerUAT> transaction = alice_->FindTransaction(probe->CallId());
    ASSERT_NE(transaction, nullptr);
    Answer(*probe, 486);
    EXPECT_EQ(posted_.NextState(2000), std::make_pair(std::string("cid-bob"), 1));
    // The final answer ended the transaction: it is marked so and off the agent's list.
    EXPECT_TRUE(static_cast<NotifyUAT&>(*transaction).Ended());
    EXPECT_EQ(alice_->FindTransaction(probe->CallId()), nullptr);

    auto next = Probe();
    ASSERT_NE(next, nullptr);
    Answer(*next, 200);
    EXPECT_EQ(posted_.NextState(2000), std::make_pair(std::string("cid-bob"), 0));
}

TEST_F(ProbeTest, AnswerAfterTheContactWasTakenOffReportsNothing) {
    auto probe = Probe();
    ASSERT_NE(probe, nullptr);
    alice_->RemovePendingPeer("cid-bob");
    Answer(*probe, 200);
    EXPECT_EQ(posted_.Next(kQuietMs), nullptr);
    EXPECT_NE(Probe(), nullptr);  // no longer pending
}

TEST_F(ProbeTest, UnansweredProbeReportsUnreachableAfterTheTimeout) {
    int closed_port;
    {
        UdpPeer gone;
        closed_port = gone.Port();
    }
    auto started = Clock::now();
    alice_->SendProbeNotify(ContactOf(kBob, closed_port, closed_port), PEER_PATH_PRIVATE, "");
    EXPECT_EQ(posted_.NextState(10000), std::make_pair(std::string("cid-bob"), 1));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(64 * kFastTimers.t1_ms));
}

// Alice's agent holds the pair keys the service gave her for bob and for carol. Carol's copy
// speaks documents without seals, bob's seals them; a socket writing bob's name cannot, whoever
// knows alice's cipher key.
TEST(PeerUserAgentTest, SealsAreCheckedAndAContactWhoseCopySealedIsBelievedOnlyWithOne) {
    constexpr char kAliceBob[] = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    constexpr char kAliceCarol[] =
        "FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA99887766554433221100";
    testing::TempFolder folder;
    platform::FileRegistry store(folder.Path() / "registry");
    const std::string remembered = "Software\\torvex\\alice\\SealingContacts";
    const auto alice_agent = [&](PostedCommands& posted) {
        auto agent = StartAgent(kAlice, posted.Worker());
        agent->RememberSealsIn(store, remembered);
        agent->SetPeerKey("bob", kBob.aid);
        agent->SetPairKey("bob", kBob.aid, kAliceBob);
        agent->SetPeerKey("carol", kCarol.aid);
        agent->SetPairKey("carol", kCarol.aid, kAliceCarol);
        return agent;
    };
    PostedCommands alice_posted;
    auto alice = alice_agent(alice_posted);
    PostedCommands bob_posted;
    auto bob = StartAgent(kBob, bob_posted.Worker());
    bob->SetPeerKey("alice", kAlice.aid);
    bob->SetPairKey("alice", kAlice.aid, kAliceBob);
    RawPeer carol(kCarol);
    RawPeer mallory(kBob);
    const auto send = [&](RawPeer& from, const PeerUserAgent& to, const std::string& body) {
        from.Send(*from.Request("MESSAGE", kAlice, to.LocalPort(), body), kAlice, to.LocalPort());
        const std::optional<std::string> answer = from.Receive(2000);
        EXPECT_TRUE(answer && answer->starts_with("SIP/2.0 200 OK\r\n"));
    };
    const auto message = [](const std::string& body) {
        return std::make_pair(CMD_INCOMING_MESSAGE, body);
    };

    send(carol, *alice, "<torvex>C</torvex>");
    EXPECT_EQ(BodyOf(alice_posted.Next(2000)), message("<torvex>C</torvex>"));
    // Bob's document comes with its seal taken off.
    bob->SendMessage(ContactOf(kAlice, alice->LocalPort(), alice->LocalPort()), PEER_PATH_PRIVATE,
                     "<torvex>B</torvex>");
    EXPECT_EQ(BodyOf(alice_posted.Next(2000)), message("<torvex>B</torvex>"));
    // From then on, in his name, neither a document without a seal nor one with a wrong seal.
    send(mallory, *alice, "<torvex>M</torvex>");
    send(mallory, *alice,
         "<torvex>M<Seal><T>1</T><R>1</R><Q>1</Q><M>0123456789ABCDEF0123456789ABCDEF</M></Seal>"
         "</torvex>");
    EXPECT_EQ(alice_posted.Next(kQuietMs), nullptr);
    send(carol, *alice, "<torvex>C</torvex>");
    EXPECT_EQ(BodyOf(alice_posted.Next(2000)), message("<torvex>C</torvex>"));

    // A later session remembers whose copies seal, before any of them has sent a thing.
    alice.reset();
    PostedCommands later_posted;
    auto later = alice_agent(later_posted);
    send(mallory, *later, "<torvex>M</torvex>");
    send(carol, *later, "<torvex>C</torvex>");
    EXPECT_EQ(BodyOf(later_posted.Next(2000)), message("<torvex>C</torvex>"));
    EXPECT_EQ(later_posted.Next(0), nullptr);
}

// Bob's sealed documents, caught on their way to alice and sent to her again once her agent has
// forgotten the request (its transaction has ended): refused while the seal's number is
// remembered, and after the window by its time. Bob's own next documents still come.
TEST(PeerUserAgentTest, ASealedDocumentSentAgainIsRefused) {
    constexpr char kPairKey[] = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    std::atomic<int64_t> ahead_ms{0};
    PostedCommands alice_posted;
    auto alice = StartAgent(kAlice, alice_posted.Worker(), "127.0.0.1", "127.0.0.1", 0,
                            [&] { return WallClockMs() + ahead_ms.load(); });
    alice->SetPeerKey("bob", kBob.aid);
    alice->SetPairKey("bob", kBob.aid, kPairKey);
    PostedCommands bob_posted;
    auto bob = StartAgent(kBob, bob_posted.Worker());
    bob->SetPeerKey("alice", kAlice.aid);
    bob->SetPairKey("alice", kAlice.aid, kPairKey);
    RawPeer wire(kAlice);
    const auto caught = [&](const std::string& body) {
        bob->SendMessage(ContactOf(kAlice, wire.Port(), wire.Port()), PEER_PATH_PRIVATE, body);
        EXPECT_NE(wire.NextRequest(2000), nullptr);
        return wire.LastText();
    };
    const std::string first = caught("<torvex>first</torvex>");
    const std::string second = caught("<torvex>second</torvex>");
    RawPeer mallory(kBob);
    // What alice's agent posts of the text.
    const auto delivered = [&](const std::string& text) {
        mallory.SendText(text, kAlice, alice->LocalPort());
        return BodyOf(alice_posted.Next(kQuietMs)).second;
    };

    EXPECT_EQ(delivered(first), "<torvex>first</torvex>");
    std::this_thread::sleep_for(std::chrono::milliseconds(64 * kFastTimers.t1_ms + 300));
    ahead_ms = 40 * 1000;
    EXPECT_EQ(delivered(first), "");
    // Never taken, but older than the window.
    ahead_ms = SealFreshness::kWindowMs + 1000;
    EXPECT_EQ(delivered(second), "");
    ahead_ms = 0;
    bob->SendMessage(ContactOf(kAlice, alice->LocalPort(), alice->LocalPort()), PEER_PATH_PRIVATE,
                     "<torvex>third</torvex>");
    EXPECT_EQ(BodyOf(alice_posted.Next(2000)).second, "<torvex>third</torvex>");
}

// The service's entry for bob says his copy seals: before bob has sealed a thing to alice here,
// a document in his name without a seal is not believed, even once an entry without the fact has
// keyed him again; his own sealed one is.
TEST(PeerUserAgentTest, AContactWhoseEntrySaysItSealsIsBelievedOnlyWithASealFromTheFirst) {
    constexpr char kPairKey[] = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    PostedCommands alice_posted;
    auto alice = StartAgent(kAlice, alice_posted.Worker());
    alice->SetPeerKey("bob", kBob.aid);
    alice->SetPairKey("bob", kBob.aid, kPairKey, true);
    alice->SetPairKey("bob", kBob.aid, kPairKey);
    RawPeer mallory(kBob);
    mallory.Send(*mallory.Request("MESSAGE", kAlice, alice->LocalPort(), "<torvex>M</torvex>"),
                 kAlice, alice->LocalPort());
    EXPECT_TRUE(mallory.Receive(2000));
    EXPECT_EQ(alice_posted.Next(kQuietMs), nullptr);

    PostedCommands bob_posted;
    auto bob = StartAgent(kBob, bob_posted.Worker());
    bob->SetPeerKey("alice", kAlice.aid);
    bob->SetPairKey("alice", kAlice.aid, kPairKey);
    bob->SendMessage(ContactOf(kAlice, alice->LocalPort(), alice->LocalPort()), PEER_PATH_PRIVATE,
                     "<torvex>B</torvex>");
    const std::unique_ptr<CoreCommand> command = alice_posted.Next(2000);
    EXPECT_EQ(BodyOf(command).second, "<torvex>B</torvex>");
    EXPECT_TRUE(SourceOf(command).sealed);
}

TEST(PeerUserAgentTest, KeysNeedEightCharactersOfTheAccountId) {
    auto agent = StartAgent(kAlice, nullptr);
    EXPECT_THROW(agent->SetOwnKey(""), std::out_of_range);
    EXPECT_THROW(agent->SetOwnKey("1234567"), std::out_of_range);
    EXPECT_THROW(agent->SetPeerKey("bob", "1234567"), std::out_of_range);
    EXPECT_NO_THROW(agent->SetPeerKey("bob", ""));
}

TEST(PeerUserAgentTest, StartFailsWhenTheSipPortIsTaken) {
    UdpPeer holder;
    PeerUserAgent agent(kFastTimers);
    agent.SetAddresses("127.0.0.1", holder.Port(), "127.0.0.1", holder.Port(), "ALICE", "127.0.0.1",
                       "127.0.0.1");
    EXPECT_FALSE(agent.Start());
    EXPECT_TRUE(agent.Stop());
}

}  // namespace
}  // namespace torvex
