// A third user, hostile, beside two signed-in copies of the program: whatever it sends through
// the service or the relays, it cannot end another user's session, use the relays for anyone it
// likes, reach a user who blocked it, flood a user with requests or lock anybody out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/command_codes.h"
#include "commands/core_event.h"
#include "core/app_core.h"
#include "foundation/blowfish.h"
#include "foundation/make_uuid.h"
#include "net/forwarding_header.h"
#include "net/peer_seal.h"
#include "net/peer_user_agent.h"
#include "net/service_notice.h"
#include "net/sip_message_builder.h"
#include "net/sip_relay.h"
#include "presence/chat_documents.h"
#include "presence/notify_documents.h"
#include "presence/peer_events.h"
#include "service/form_body.h"
#include "service/web_operations.h"
#include "tests/deskshare/private_network.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/sip_udp_peer.h"
#include "tools/local_service/raw_udp_sender.h"

namespace torvex::test {
namespace {

constexpr char kRefusal[] = "<torvex><err>x</err></torvex>";
constexpr int kWaitMs = 5000;
constexpr std::chrono::seconds kSettle(5);

// What a copy's user interface hears: chat lines, contact requests and contacts' presence.
class Heard {
public:
    explicit Heard(AppCore& core) : core_(core) { core_.SetEventSink(this, &Heard::OnEvent); }
    ~Heard() { core_.SetEventSink(nullptr, nullptr); }

    // True once a chat line with this text has come (bounded wait).
    bool ChatLine(const std::string& text) {
        std::unique_lock hold(mutex_);
        return arrived_.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] {
            for (const std::string& line : lines_) {
                if (line == text) {
                    return true;
                }
            }
            return false;
        });
    }
    // True when a chat line with this text has come already.
    bool HasLine(const std::string& text) { return Times(text) > 0; }
    // How often a chat line with this text has come so far.
    int Times(const std::string& text) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), text));
    }
    int Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // True once that many contact requests have come (bounded wait).
    bool RequestCame(int count = 1) {
        std::unique_lock hold(mutex_);
        return arrived_.wait_for(hold, std::chrono::milliseconds(kWaitMs),
                                 [&] { return requests_ >= count; });
    }
    // The presences shown for the contact of that CID, in order.
    std::vector<uint32_t> PresencesOf(const std::string& cid) {
        std::lock_guard lock(mutex_);
        std::vector<uint32_t> shown;
        for (const auto& [who, presence] : presences_) {
            if (who == cid) {
                shown.push_back(presence);
            }
        }
        return shown;
    }

private:
    static void OnEvent(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<Heard*>(context);
        std::lock_guard lock(self->mutex_);
        if (const auto* line = dynamic_cast<const IncomingIMEvent*>(event.get())) {
            self->lines_.push_back(line->text);
        } else if (dynamic_cast<const RequestReceivedEvent*>(event.get())) {
            ++self->requests_;
        } else if (const auto* shown = dynamic_cast<const PresenceEvent*>(event.get())) {
            self->presences_.emplace_back(shown->cid, shown->presence);
        }
        self->arrived_.notify_all();
    }

    AppCore& core_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    int requests_ = 0;
    std::vector<std::pair<std::string, uint32_t>> presences_;
};

bool Usable(const ContactRecord& contact) {
    return contact.presence == 1 && contact.reachability == 0;
}

// Alice and bob, contacts of each other, each a copy of the program; carol, a stranger to both,
// is a raw socket on her own address, signed in there as a client would be.
class HiddenPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        for (auto [login, password, aid] :
             {std::tuple{"alice", "secret1", &alice_aid}, std::tuple{"bob", "secret2", &bob_aid},
              std::tuple{"carol", "secret3", &carol_aid}}) {
            *aid = service.AddAccount(login, password, login, "Test");
            ASSERT_EQ(aid->size(), 36u) << login;
        }
    }

    // Alice and bob, contacts of each other, signed in and each usable to the other.
    void SignInCopies() {
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        ASSERT_NO_FATAL_FAILURE(SignInStrangers());
        ASSERT_TRUE(alice->ContactBecomes("bob", Usable));
        ASSERT_TRUE(bob->ContactBecomes("alice", Usable));
    }
    void SignInStrangers() {
        alice.emplace(service, 11);
        bob.emplace(service, 12);
        alice_heard.emplace(alice->core);
        ASSERT_TRUE(alice->SignIn("alice", "secret1"));
        ASSERT_TRUE(bob->SignIn("bob", "secret2"));
    }

    // Signs the login in from the socket's endpoint; the session's id.
    std::string SignInAt(const std::string& login, const std::string& password,
                         const UdpPeer& socket) {
        return Between(
            service.Post("signin", SignInBody(login, password, socket.Address(), socket.Port())),
            "<SID>", "</SID>");
    }

    // A datagram for the relay: the forwarding header naming the target, then the payload.
    std::string ThroughRelay(const std::string& address, int port, const std::string& payload) {
        return EncodeForwardingHeader(
                   {service.Address(1), kForwardingStunPort, address, static_cast<uint32_t>(port)},
                   kDefaultRelayKey) +
               payload;
    }

    // Once carol's datagram to herself has come back through the relay, everything she sent it
    // before has been forwarded or dropped.
    // Whatever else reaches her meanwhile (answers to what she sent) is passed over.
    void RelayCaughtUp(UdpPeer& carol, int relay_port) {
        carol.SendTo(ThroughRelay(carol.Address(), carol.Port(), "marker--"), relay_port,
                     service.Address(1));
        std::optional<UdpPeer::Datagram> back;
        do {
            back = carol.Receive(kWaitMs);
            ASSERT_TRUE(back.has_value());
        } while (!back->bytes.ends_with("marker--"));
    }

    // True once bob's chat line has reached alice's program: whatever reached her socket before
    // it has been handled.
    bool AliceHandledAllBefore(const std::string& line) {
        bob->core.SendIM(bob->core.CopyContactByLogin("alice")->cid, line, -1);
        return alice_heard->ChatLine(line);
    }

    // A request in `from`'s name, written as that user's program writes to alice (its address in
    // From and Via), with the body made for its Call-ID, a new one each call; in plain text.
    std::string PlainToAlice(std::string_view method, const std::string& from,
                             const std::string& from_host, int from_port,
                             const std::function<std::string(const std::string& call_id)>& body) {
        const AddressProfile& at_alice = alice->core.OwnAddress();
        char call_id[UuidGenerator::kTextSize];
        MakeUuid(call_id);
        const PeerRequestAddress address{.from = from,
                                         .to = "ALICE",
                                         .from_host = from_host,
                                         .from_port = std::to_string(from_port),
                                         .to_host = at_alice.nat_ip,
                                         .to_port = std::to_string(at_alice.nat_port),
                                         .body = body(call_id)};
        const auto request =
            PeerUserAgent::MakePeerRequest(method, address, call_id, 1, {from_host, from_port});
        return request->ToString().value();
    }
    std::string ForAlice(const std::string& text) {
        return SipRelay::EncipherMessage(text, SipRelay::UserKey(alice_aid));
    }
    // The same, enciphered for alice.
    std::string ToAlice(std::string_view method, const std::string& from,
                        const std::string& from_host, int from_port, const std::string& body) {
        return ForAlice(
            PlainToAlice(method, from, from_host, from_port, [&](const std::string&) { return body; }));
    }

    // Bob signs in at his socket as a copy that seals says so at sign-in; then alice's copy signs
    // in, its clock one the test moves and its requests ended after 64 x 20 ms. Her entry for bob
    // says his copy seals, and nothing he sealed has reached her machine.
    void SignInAliceAfterSealingBob(UdpPeer& bob_socket) {
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        const std::string bob_sid = Between(
            service.Post("signin", SignInBody("bob", "secret2", bob_socket.Address(),
                                              bob_socket.Port()) +
                                       "&seals=1"),
            "<SID>", "</SID>");
        ASSERT_FALSE(bob_sid.empty());
        alice.emplace(service, 11);
        alice->env.real_peer_agent_timers = kAliceTimers;
        alice->env.real_peer_agent_clock = [this] { return WallClockMs() + alice_ahead_ms.load(); };
        alice_heard.emplace(alice->core);
        ASSERT_TRUE(alice->SignIn("alice", "secret1"));
        ASSERT_NO_FATAL_FAILURE(BobAnswersAlicesSignIn(bob_socket));
        ASSERT_TRUE(alice->ContactBecomes(
            "bob", [](const ContactRecord& bob) { return Usable(bob) && bob.seals == 1; }));
    }
    // Bob's socket answers alice's sign-in notice as a copy does, 200 to where it came from; an
    // answer is no document and carries no seal. Alice then counts bob as reachable.
    void BobAnswersAlicesSignIn(UdpPeer& bob_socket) {
        const std::string key = SipRelay::UserKey(bob_aid);
        for (;;) {
            const std::optional<UdpPeer::Datagram> datagram = bob_socket.Receive(kWaitMs);
            ASSERT_TRUE(datagram.has_value());
            std::string text = datagram->bytes;
            if (text.size() % 8 != 0) {
                continue;
            }
            Blowfish(key.data(), key.size()).Decrypt(text.data(), text.size(), CIPHER_MODE_CBC);
            const std::unique_ptr<SipMessage> notice = SipMessage::Parse(text.data(), text.size());
            if (notice != nullptr && notice->IsRequest() && notice->Method() == "NOTIFY") {
                const auto answer = MakeResponse(*notice, 200, "OK");
                bob_socket.SendTo(ForAlice(answer->ToString().value()), datagram->port,
                                  datagram->address);
                return;
            }
        }
    }
    // Bob's document sealed as his copy seals it for alice, under the pair key the service gave
    // them both, in a request from his socket; in plain text. Each number once.
    std::string SealedByBob(const UdpPeer& bob_socket, std::string_view method,
                            const std::string& document, uint64_t number) {
        const PairKey key = ReadPairKey(alice->core.CopyContactByLogin("bob")->pair_key).value();
        return PlainToAlice(method, "BOB", bob_socket.Address(), bob_socket.Port(),
                            [&](const std::string& call_id) {
                                return SealDocument(document, {method, "BOB", "ALICE", call_id},
                                                    key, {WallClockMs(), kBobsRun, number});
                            });
    }
    void FromBob(UdpPeer& bob_socket, const std::string& text) {
        const AddressProfile& at_alice = alice->core.OwnAddress();
        bob_socket.SendTo(ForAlice(text), at_alice.nat_port, at_alice.nat_ip);
    }

    // Carol's request in bob's name, written as bob's program writes to alice (his addresses in
    // From) and enciphered for alice, sent to her SIP port from carol's socket and through the
    // relay, which carol may use as a signed-in user.
    void ForgeFromBob(UdpPeer& carol, std::string_view method, const std::string& body) {
        const AddressProfile& at_alice = alice->core.OwnAddress();
        const AddressProfile& at_bob = bob->core.OwnAddress();
        const auto forged = [&] {
            return ToAlice(method, "BOB", at_bob.nat_ip, at_bob.nat_port, body);
        };
        carol.SendTo(forged(), at_alice.nat_port, at_alice.nat_ip);
        carol.SendTo(ThroughRelay(at_alice.nat_ip, at_alice.nat_port, forged()),
                     kSipRelayServerPort, service.Address(1));
        ASSERT_NO_FATAL_FAILURE(RelayCaughtUp(carol, kSipRelayServerPort));
    }

    // Carol asks alice to be her contact, and the service tells alice from the relay: once alice
    // has heard of it, she has handled everything that reached her before, whatever it did to
    // bob's entry.
    bool AliceHandledAllBeforeCarolsRequest(const std::string& carol_sid) {
        const std::string answer = service.Post(
            "add_contact",
            FormBody().Add("sid", carol_sid).Add("aid", carol_aid).Add("contact", "alice").Text());
        return answer.find("<RID>") != std::string::npos && alice_heard->RequestCame();
    }

    // Carol signs in at her own socket, forges the request (ForgeFromBob) with the body written
    // for that socket, then asks alice to be her contact; on return alice has handled all that
    // carol sent.
    void CarolForgesFromBob(std::string_view method,
                            const std::function<std::string(const UdpPeer& carol)>& body) {
        UdpPeer carol(service.Address(13));
        const std::string carol_sid = SignInAt("carol", "secret3", carol);
        ASSERT_FALSE(carol_sid.empty());
        ASSERT_NO_FATAL_FAILURE(ForgeFromBob(carol, method, body(carol)));
        ASSERT_TRUE(AliceHandledAllBeforeCarolsRequest(carol_sid));
    }
    void CarolForgesFromBob(std::string_view method, const std::string& body) {
        CarolForgesFromBob(method, [&body](const UdpPeer&) { return body; });
    }

    bool AliceSessionEnded() {
        for (const auto& report : alice->Reports()) {
            if (report[2] == static_cast<int32_t>(CMD_END_SESSION)) {
                return true;
            }
        }
        return false;
    }

    LocalServiceProcess service;
    // Of the service's making.
    static constexpr SipTimers kAliceTimers{20, 250, 400};
    static constexpr uint64_t kBobsRun = 4711;

    std::string alice_aid;
    std::string bob_aid;
    std::string carol_aid;
    // How far alice's clock runs ahead of this machine's, where the test sets her clock.
    std::atomic<int64_t> alice_ahead_ms{0};
    std::optional<ProgramCopy> alice;
    std::optional<ProgramCopy> bob;
    std::optional<Heard> alice_heard;
};

// A stranger who knows alice's account id makes the shutdown text for her key. Sent to her SIP
// port from the relay's own address (another port), or through the relay, it ends nothing.
TEST_F(HiddenPeerTest, AStrangersShutdownEndsNoSession) {
    ASSERT_NO_FATAL_FAILURE(SignInCopies());
    const std::unique_ptr<ContactRecord> at = bob->core.CopyContactByLogin("alice");
    const std::string shutdown = SipRelay::EncipherMessage(SipRelay::ShutdownText(alice_aid, ""),
                                                           SipRelay::UserKey(alice_aid));

    UdpPeer at_relay_address(service.Address(1));
    ASSERT_NE(at_relay_address.Port(), 0);
    at_relay_address.SendTo(shutdown, at->nat_port, at->nat_ip);
    EXPECT_TRUE(AliceHandledAllBefore("after the one from the relay's address"));

    UdpPeer carol(service.Address(13));
    ASSERT_FALSE(SignInAt("carol", "secret3", carol).empty());
    carol.SendTo(ThroughRelay(at->nat_ip, at->nat_port, shutdown), kSipRelayServerPort,
                 service.Address(1));
    ASSERT_NO_FATAL_FAILURE(RelayCaughtUp(carol, kSipRelayServerPort));
    EXPECT_TRUE(AliceHandledAllBefore("after the one through the relay"));

    EXPECT_FALSE(AliceSessionEnded());
    EXPECT_EQ(service.ControlGet("session?login=alice"), "1 " + alice->core.OwnProfile().sid);
}

// Carol knows alice's account id (the cipher key) and bob's login and addresses; what she sends
// alice in bob's name, straight or through the relay, is dropped: no chat line is shown, bob
// stays online and stays alice's contact.
TEST_F(HiddenPeerTest, AForgedChatLineIsNotShown) {
    ASSERT_NO_FATAL_FAILURE(SignInCopies());
    ASSERT_NO_FATAL_FAILURE(
        CarolForgesFromBob("MESSAGE", WriteIMDocument("BOB", "from bob, says carol", kNoSound)));
    EXPECT_FALSE(alice_heard->HasLine("from bob, says carol"));
    // Bob's own lines still come.
    EXPECT_TRUE(AliceHandledAllBefore("from bob himself"));
}

// The same fixture with everything in a network of the test's own, where a raw socket may write
// any source address.
class HiddenPeerInOwnNetworkTest : public HiddenPeerTest {
protected:
    void SetUp() override {}
    // Runs the scenario inside the network; false when that network cannot be made (root).
    bool InOwnNetwork(const std::function<void()>& scenario) {
        return RunInPrivateNetwork([&] {
            HiddenPeerTest::SetUp();
            if (!HasFatalFailure()) {
                scenario();
            }
            alice_heard.reset();
            alice.reset();
            bob.reset();
            service.Stop();
        });
    }
};

// Carol knows alice's account id (the cipher key) and where bob's copy sends from. With a raw
// socket she writes bob's own address and port as the source of a chat line in his name: it comes
// from where bob is, but without bob's seal, and is not shown; bob's own lines still are.
TEST_F(HiddenPeerInOwnNetworkTest, AChatLineFromBobsOwnAddressWithoutHisSealIsNotShown) {
    const bool ran = InOwnNetwork([&] {
        ASSERT_NO_FATAL_FAILURE(SignInCopies());
        const std::unique_ptr<ContactRecord> at_alice = bob->core.CopyContactByLogin("alice");
        const std::unique_ptr<ContactRecord> at_bob = alice->core.CopyContactByLogin("bob");
        const PeerRequestAddress address{
            .from = "BOB",
            .to = "ALICE",
            .from_host = at_bob->nat_ip,
            .from_port = std::to_string(at_bob->nat_port),
            .to_host = at_alice->nat_ip,
            .to_port = std::to_string(at_alice->nat_port),
            .body = WriteIMDocument("BOB", "from bob's address, says carol", kNoSound)};
        char call_id[UuidGenerator::kTextSize];
        MakeUuid(call_id);
        const auto request = PeerUserAgent::MakePeerRequest(
            "MESSAGE", address, call_id, 1, {at_bob->nat_ip, static_cast<int>(at_bob->nat_port)});
        const std::string forged =
            SipRelay::EncipherMessage(request->ToString().value(), SipRelay::UserKey(alice_aid));
        RawUdpSender carol;
        ASSERT_TRUE(carol.Open());
        carol.SendFrom(at_bob->nat_ip, static_cast<uint16_t>(at_bob->nat_port), at_alice->nat_ip,
                       static_cast<uint16_t>(at_alice->nat_port),
                       {reinterpret_cast<const uint8_t*>(forged.data()), forged.size()});
        EXPECT_TRUE(AliceHandledAllBefore("from bob himself"));
        EXPECT_FALSE(alice_heard->HasLine("from bob's address, says carol"));
    });
    if (!ran) {
        GTEST_SKIP() << "needs root to make a network of its own";
    }
}

// Alice asked bob, carol asked alice. From inside the network a raw socket writes the relay's own
// address and SIP relay port as the source of datagrams that also carry the relay's stamp naming
// itself: what the program once took for the service. The service's four request notices and its
// shutdown, so forged in anybody's name, change nothing in alice's lists or session; the service's
// own notice of dave's request, which comes after them, is filed.
TEST_F(HiddenPeerInOwnNetworkTest, TheServicesNoticesFromTheRelaysAddressWithoutItsStampDoNothing) {
    const bool ran = InOwnNetwork([&] {
        const std::string dave_aid = service.AddAccount("dave", "secret4", "dave", "Test");
        ASSERT_NO_FATAL_FAILURE(SignInStrangers());
        const auto lists = [&] {
            std::lock_guard lock(alice->core.ContactLock());
            std::string shown;
            for (const auto& request : AppCoreProbe::Store(alice->core).sent_requests) {
                shown += "sent " + request->rid + " ";
            }
            for (const auto& request : AppCoreProbe::Store(alice->core).received_requests) {
                shown += "received " + request->rid + " ";
            }
            return shown + std::to_string(AppCoreProbe::Store(alice->core).contacts.size());
        };
        alice->core.AddContact("bob");
        ASSERT_TRUE(alice->WaitForType(WEB_ADD_CONTACT));
        UdpPeer carol(service.Address(13));
        const std::string carol_sid = SignInAt("carol", "secret3", carol);
        ASSERT_TRUE(AliceHandledAllBeforeCarolsRequest(carol_sid));
        const std::string before = lists();
        ASSERT_EQ(before, "sent 1 received 2 0");
        const std::string session = alice->core.OwnProfile().sid;

        const std::string relay = service.Address(1);
        const auto from_relay = [&](const std::string& payload) {
            return EncodeForwardingHeader({relay, kForwardingStunPort, relay, kSipRelayServerPort},
                                          kDefaultRelayKey) +
                   payload;
        };
        const auto notice = [&](const std::string& from, const std::string& body) {
            return from_relay(ToAlice("NOTIFY", from, relay, kSipRelayServerPort, body));
        };
        const std::string shutdown = SipRelay::ShutdownText(alice_aid, session);
        const std::string forged[] = {
            notice("DAVE", WriteNotifyAddContact("9", "dave", {"Dave", "Test", "dave"}, {}, "")),
            notice("BOB", WriteNotifyAllow("1", "bob")),
            notice("BOB", WriteNotifyDeny("1")),
            notice("CAROL", WriteNotifyCancelPendingContact("2")),
            from_relay(SipRelay::EncipherMessage(shutdown, SipRelay::UserKey(alice_aid))),
            from_relay(SipRelay::EncipherMessage(
                shutdown + "<Svc><T>1</T><Q>1</Q><M>0123456789ABCDEF0123456789ABCDEF</M></Svc>",
                SipRelay::UserKey(alice_aid))),
        };
        RawUdpSender raw;
        ASSERT_TRUE(raw.Open());
        const AddressProfile& at_alice = alice->core.OwnAddress();
        for (const std::string& datagram : forged) {
            raw.SendFrom(relay, kSipRelayServerPort, at_alice.nat_ip,
                         static_cast<uint16_t>(at_alice.nat_port),
                         {reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size()});
        }
        // Dave's request, told by the service after all of them: once alice has it, she has
        // handled them all.
        UdpPeer dave(service.Address(14));
        const std::string dave_sid = SignInAt("dave", "secret4", dave);
        ASSERT_NE(service
                      .Post("add_contact", FormBody()
                                               .Add("sid", dave_sid)
                                               .Add("aid", dave_aid)
                                               .Add("contact", "alice")
                                               .Text())
                      .find("<RID>"),
                  std::string::npos);
        ASSERT_TRUE(alice_heard->RequestCame(2));

        EXPECT_EQ(lists(), "sent 1 received 2 received 3 0");
        EXPECT_EQ(alice_heard->Requests(), 2);
        EXPECT_FALSE(AliceSessionEnded());
        EXPECT_EQ(service.ControlGet("session?login=alice"), "1 " + session);
    });
    if (!ran) {
        GTEST_SKIP() << "needs root to make a network of its own";
    }
}

// A chat line bob sealed, caught on its way to alice and sent to her again from his address once
// her copy has forgotten the request and 40 s have passed on her clock, is not shown again: its
// seal still holds, but its stamp was taken.
TEST_F(HiddenPeerTest, ASealedChatLineSentAgainLaterIsNotShown) {
    UdpPeer bob_socket(service.Address(12));
    ASSERT_NO_FATAL_FAILURE(SignInAliceAfterSealingBob(bob_socket));
    const std::string caught =
        SealedByBob(bob_socket, "MESSAGE", WriteIMDocument("BOB", "only once", kNoSound), 1);
    FromBob(bob_socket, caught);
    ASSERT_TRUE(alice_heard->ChatLine("only once"));

    std::this_thread::sleep_for(std::chrono::milliseconds(64 * kAliceTimers.t1_ms + 500));
    alice_ahead_ms = 40 * 1000;
    FromBob(bob_socket, caught);
    FromBob(bob_socket,
            SealedByBob(bob_socket, "MESSAGE", WriteIMDocument("BOB", "the next", kNoSound), 2));
    ASSERT_TRUE(alice_heard->ChatLine("the next"));
    EXPECT_EQ(alice_heard->Times("only once"), 1);
}

// Bob's sealed sign-in notice leaves the port placeholder for alice's relay to fill with the port
// it comes from. Changed on the way to another port, it is refused; as sent, it is taken.
TEST_F(HiddenPeerTest, ASealedNoticeWithItsAnnouncedPortChangedIsRefused) {
    UdpPeer bob_socket(service.Address(12));
    ASSERT_NO_FATAL_FAILURE(SignInAliceAfterSealingBob(bob_socket));
    const std::string bob_cid = alice->core.CopyContactByLogin("bob")->cid;
    AddressProfile at;
    at.local_ip = at.nat_ip = bob_socket.Address();
    at.local_port = static_cast<uint32_t>(bob_socket.Port());
    at.nat_port = bob_socket.Port();
    constexpr uint32_t kChanged = 3;
    constexpr uint32_t kAsSent = 2;
    std::string changed =
        SealedByBob(bob_socket, "NOTIFY", WriteNotifySignIn("BOB", kChanged, at, true), 1);
    const std::size_t placeholder = changed.find("<XPort>XXXXX</XPort>");
    ASSERT_NE(placeholder, std::string::npos);
    changed.replace(placeholder + 7, 5, "12345");
    FromBob(bob_socket, changed);
    FromBob(bob_socket,
            SealedByBob(bob_socket, "NOTIFY", WriteNotifySignIn("BOB", kAsSent, at, true), 2));

    EXPECT_TRUE(alice->ContactBecomes(
        "bob", [](const ContactRecord& bob) { return bob.presence == kAsSent; }, kSettle));
    EXPECT_THAT(alice_heard->PresencesOf(bob_cid), ::testing::Not(::testing::Contains(kChanged)));
}

// Bob's entry says his copy seals, though nothing sealed by him has reached alice here: a chat
// line in his name from his address without a seal is not shown, his own first sealed one is.
TEST_F(HiddenPeerTest, AContactWhoseEntrySaysItSealsIsBelievedOnlyWithASealFromTheFirst) {
    UdpPeer bob_socket(service.Address(12));
    ASSERT_NO_FATAL_FAILURE(SignInAliceAfterSealingBob(bob_socket));
    FromBob(bob_socket, PlainToAlice("MESSAGE", "BOB", bob_socket.Address(), bob_socket.Port(),
                                     [](const std::string&) {
                                         return WriteIMDocument("BOB", "unsealed", kNoSound);
                                     }));
    FromBob(bob_socket,
            SealedByBob(bob_socket, "MESSAGE", WriteIMDocument("BOB", "sealed", kNoSound), 1));
    EXPECT_TRUE(alice_heard->ChatLine("sealed"));
    EXPECT_FALSE(alice_heard->HasLine("unsealed"));
}

// Bob's own presence may still be on its way when carol forges his going offline: alice may show
// him online again, never offline.
TEST_F(HiddenPeerTest, AForgedPresenceChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(SignInCopies());
    const std::string bob_cid = alice->core.CopyContactByLogin("bob")->cid;
    constexpr uint32_t kForged = 0;
    ASSERT_NO_FATAL_FAILURE(
        CarolForgesFromBob("NOTIFY", WriteNotifyChangePresence("BOB", kForged, "BOB")));
    EXPECT_THAT(alice_heard->PresencesOf(bob_cid), ::testing::Not(::testing::Contains(kForged)));
    EXPECT_TRUE(Usable(*alice->core.CopyContactByLogin("bob")));
}

TEST_F(HiddenPeerTest, AForgedDeleteKeepsTheContact) {
    ASSERT_NO_FATAL_FAILURE(SignInCopies());
    ASSERT_NO_FATAL_FAILURE(CarolForgesFromBob("NOTIFY", WriteNotifyDeleteContact("BOB", bob_aid)));
    const std::unique_ptr<ContactRecord> kept = alice->core.CopyContactByLogin("bob");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(Usable(*kept));
}

// Carol announces bob's sign-in at her own address, from there: alice keeps bob where the service
// says he is. Bob's own sign-in may still be on its way, so the forged one says "away", which bob
// never does here: alice never shows it.
TEST_F(HiddenPeerTest, AForgedSignInMovesNobody) {
    ASSERT_NO_FATAL_FAILURE(SignInCopies());
    const ContactRecord before = *alice->core.CopyContactByLogin("bob");
    constexpr uint32_t kForged = 3;
    ASSERT_NO_FATAL_FAILURE(CarolForgesFromBob("NOTIFY", [](const UdpPeer& carol) {
        AddressProfile at;
        at.local_ip = at.nat_ip = carol.Address();
        at.local_port = static_cast<uint32_t>(carol.Port());
        at.nat_port = carol.Port();
        return WriteNotifySignIn("BOB", kForged, at, false);
    }));
    const std::unique_ptr<ContactRecord> kept = alice->core.CopyContactByLogin("bob");
    EXPECT_EQ(kept->nat_ip, before.nat_ip);
    EXPECT_EQ(kept->nat_port, before.nat_port);
    EXPECT_EQ(kept->presence, 1);
    EXPECT_THAT(alice_heard->PresencesOf(before.cid), ::testing::Not(::testing::Contains(kForged)));
    EXPECT_TRUE(AliceHandledAllBefore("bob, still himself"));
}

// Alice asks bob to be her contact; carol, who knows the request's id, accepts and refuses it in
// bob's name, straight and through the relay, asks in her own name without the service, and
// withdraws her own filed request from her own address: alice keeps her request (the service,
// asked, shows no link), files nothing and keeps carol's. Bob's own acceptance, which the service
// tells, then makes them contacts.
TEST_F(HiddenPeerTest, AForgedAcceptanceAnswersNoRequest) {
    ASSERT_NO_FATAL_FAILURE(SignInStrangers());
    const auto sent_by_alice = [&] {
        std::lock_guard lock(alice->core.ContactLock());
        std::vector<std::string> rids;
        for (const auto& request : AppCoreProbe::Store(alice->core).sent_requests) {
            rids.push_back(request->rid);
        }
        return rids;
    };
    Heard bob_heard(bob->core);
    alice->core.AddContact("bob");
    ASSERT_TRUE(alice->WaitForType(WEB_ADD_CONTACT));
    const std::vector<std::string> asked = sent_by_alice();
    ASSERT_EQ(asked.size(), 1u);
    const std::string& rid = asked.front();

    // From carol's own socket, straight and through the relay: bob's acceptance and refusal, and
    // a request in carol's own name that the service never filed.
    UdpPeer carol(service.Address(13));
    const std::string carol_sid = SignInAt("carol", "secret3", carol);
    ASSERT_FALSE(carol_sid.empty());
    for (const std::string& forged : {WriteNotifyAllow(rid, "BOB"), WriteNotifyDeny(rid)}) {
        ASSERT_NO_FATAL_FAILURE(ForgeFromBob(carol, "NOTIFY", forged));
    }
    const AddressProfile& at_alice = alice->core.OwnAddress();
    carol.SendTo(
        ToAlice("NOTIFY", "CAROL", carol.Address(), carol.Port(),
                WriteNotifyAddContact("77", "carol", {"Carol", "Test", "carol"}, {}, carol_aid)),
        at_alice.nat_port, at_alice.nat_ip);
    ASSERT_TRUE(AliceHandledAllBeforeCarolsRequest(carol_sid));
    EXPECT_EQ(sent_by_alice(), asked);
    EXPECT_EQ(alice->core.CopyContactByLogin("bob"), nullptr);
    EXPECT_FALSE(alice->core.HasReceivedRequest("77"));
    EXPECT_EQ(alice_heard->Requests(), 1);
    // Carol withdraws the request the service filed with her own program's word alone, which
    // alice has handled by the time bob's acceptance, sent after it, reached her.
    std::string carols_rid;
    {
        std::lock_guard lock(alice->core.ContactLock());
        carols_rid = AppCoreProbe::Store(alice->core).received_requests.front()->rid;
    }
    carol.SendTo(ToAlice("NOTIFY", "CAROL", carol.Address(), carol.Port(),
                         WriteNotifyCancelPendingContact(carols_rid)),
                 at_alice.nat_port, at_alice.nat_ip);

    ASSERT_TRUE(bob_heard.RequestCame());
    bob->core.AcceptContactRequest(rid);
    EXPECT_TRUE(alice->ContactBecomes("bob", Usable, kSettle));
    EXPECT_TRUE(sent_by_alice().empty());
    EXPECT_TRUE(alice->core.HasReceivedRequest(carols_rid));
}

// A request is answered before anybody looks at who sent it: the answer goes where the request
// came from, never to another host that its From header names.
TEST_F(HiddenPeerTest, AnAnswerGoesOnlyWhereTheRequestCameFrom) {
    ASSERT_NO_FATAL_FAILURE(SignInCopies());
    UdpPeer carol(service.Address(13));
    UdpPeer elsewhere(service.Address(50));
    const AddressProfile& at_alice = alice->core.OwnAddress();
    const PeerRequestAddress address{.from = "BOB",
                                     .to = "ALICE",
                                     .from_host = elsewhere.Address(),
                                     .from_port = std::to_string(elsewhere.Port()),
                                     .to_host = at_alice.nat_ip,
                                     .to_port = std::to_string(at_alice.nat_port),
                                     .body = WriteIMDocument("BOB", "answer me there", kNoSound)};
    char call_id[UuidGenerator::kTextSize];
    MakeUuid(call_id);
    const auto request = PeerUserAgent::MakePeerRequest("MESSAGE", address, call_id, 1,
                                                        {carol.Address(), carol.Port()});
    carol.SendTo(
        SipRelay::EncipherMessage(request->ToString().value(), SipRelay::UserKey(alice_aid)),
        at_alice.nat_port, at_alice.nat_ip);

    EXPECT_TRUE(carol.Receive(kWaitMs).has_value());
    EXPECT_FALSE(elsewhere.Receive(0).has_value());
}

// The relays forward only between signed-in users, and the stamp in front of what they forward
// names the sender's own endpoint whatever the sender claims.
TEST_F(HiddenPeerTest, TheRelaysAreNotOpen) {
    UdpPeer carol(service.Address(13));
    UdpPeer dave(service.Address(14));  // a signed-in user's socket
    UdpPeer anywhere(service.Address(50));
    UdpPeer nobody(service.Address(51));
    service.AddAccount("dave", "secret4", "Dave", "Dee");
    ASSERT_FALSE(SignInAt("carol", "secret3", carol).empty());
    ASSERT_FALSE(SignInAt("dave", "secret4", dave).empty());
    const std::string payload = "sixteen bytes...";
    for (int relay_port : {kSipRelayServerPort, 4400}) {
        SCOPED_TRACE(relay_port);
        carol.SendTo(ThroughRelay(anywhere.Address(), anywhere.Port(), payload), relay_port,
                     service.Address(1));
        nobody.SendTo(ThroughRelay(dave.Address(), dave.Port(), payload), relay_port,
                      service.Address(1));
        ASSERT_NO_FATAL_FAILURE(RelayCaughtUp(carol, relay_port));
        EXPECT_FALSE(anywhere.Receive(0).has_value());
        EXPECT_FALSE(dave.Receive(0).has_value());

        carol.SendTo(ThroughRelay(dave.Address(), dave.Port(), payload), relay_port,
                     service.Address(1));
        const std::optional<UdpPeer::Datagram> forwarded = dave.Receive(kWaitMs);
        ASSERT_TRUE(forwarded.has_value());
        const auto stamp = DecodeForwardingHeader(forwarded->bytes, kDefaultRelayKey);
        ASSERT_TRUE(stamp.has_value());
        EXPECT_EQ(stamp->peer_address, carol.Address());
        EXPECT_EQ(stamp->peer_port, static_cast<uint32_t>(carol.Port()));
        EXPECT_EQ(forwarded->bytes.substr(kForwardingHeaderSize), payload);
    }
}

// Alice blocks bob: the service then takes no offline message, voice mail or picture of his for
// her.
TEST_F(HiddenPeerTest, ABlockedContactLeavesNothingForTheBlocker) {
    ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
    const std::string alice_sid =
        Between(service.Post("signin", SignInBody("alice", "secret1", service.Address(11), 51000)),
                "<SID>", "</SID>");
    const std::string bob_sid =
        Between(service.Post("signin", SignInBody("bob", "secret2", service.Address(12), 51000)),
                "<SID>", "</SID>");
    // Alice's entry for bob is the first one made.
    ASSERT_EQ(service.Post("block_contact", FormBody()
                                                .Add("sid", alice_sid)
                                                .Add("aid", alice_aid)
                                                .Add("cid", 1)
                                                .Add("flag", 1)
                                                .Text()),
              "<torvex><CT><CID>1</CID><F>1</F></CT></torvex>");

    EXPECT_EQ(service.Post("send_offline_message", FormBody()
                                                       .Add("sid", bob_sid)
                                                       .Add("aid", bob_aid)
                                                       .Add("caid", alice_aid)
                                                       .Add("msgdata", "aGVsbG8=")
                                                       .Text()),
              kRefusal);
    EXPECT_EQ(service.Post("send_voicemail", FormBody()
                                                 .Add("sid", bob_sid)
                                                 .Add("aid", alice_aid)
                                                 .Add("senderaid", bob_aid)
                                                 .Add("vmdata", "T2dnUw==")
                                                 .Add("vmsubject", "hi")
                                                 .Text()),
              kRefusal);
    // Nothing was filed for alice.
    EXPECT_EQ(service.ControlGet("counts?login=alice"), "1 0 0 0 0 0 0 0 2");

    ASSERT_NE(service
                  .Post("upload_picture", FormBody()
                                              .Add("sid", bob_sid)
                                              .Add("aid", bob_aid)
                                              .Add("picdata", "cGljdHVyZQ==")
                                              .Text())
                  .find("<PID>"),
              std::string::npos);
    EXPECT_EQ(service.Post(
                  "get_pictures",
                  FormBody().Add("sid", alice_sid).Add("aids", std::string(bob_aid) + ",").Text()),
              "<torvex/>");
    EXPECT_EQ(service.Post("signin", SignInBody("alice", "secret1", service.Address(11), 51000))
                  .find("<CCP>"),
              std::string::npos);
}

// A stranger asking and withdrawing again and again files a bounded number of requests, and
// strangers together leave a bounded number pending for one user; alice hears of no more.
TEST_F(HiddenPeerTest, StrangersRequestsAreBounded) {
    ASSERT_NO_FATAL_FAILURE(SignInCopies());
    UdpPeer carol_socket(service.Address(13));
    const std::string carol = SignInAt("carol", "secret3", carol_socket);
    const auto ask = [&](const std::string& sid, const std::string& aid) {
        return Between(
            service.Post("add_contact",
                         FormBody().Add("sid", sid).Add("aid", aid).Add("contact", "alice").Text()),
            "<RID>", "</RID>");
    };
    // 3,000 tries from four senders' threads at once, as fast as the service answers.
    std::atomic<int> filed = 0;
    std::vector<std::thread> senders;
    for (int thread = 0; thread < 4; ++thread) {
        senders.emplace_back([&] {
            for (int i = 0; i < 750; ++i) {
                const std::string rid = ask(carol, carol_aid);
                if (rid.empty()) {
                    continue;
                }
                ++filed;
                service.Post("cancel_contact_request",
                             FormBody().Add("sid", carol).Add("rid", rid).Text());
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(filed, 20);

    int pending = 0;
    for (int i = 0; i < 25; ++i) {
        const std::string login = "stranger" + std::to_string(i);
        const std::string aid = service.AddAccount(login, "pw", login, "Test");
        const std::string sid =
            Between(service.Post("signin", SignInBody(login, "pw", service.Address(60 + i), 51000)),
                    "<SID>", "</SID>");
        pending += ask(sid, aid).empty() ? 0 : 1;
    }
    EXPECT_EQ(pending, 20);
    EXPECT_EQ(service.ControlGet("counts?login=alice"), "1 0 20 0 0 0 0 0 2");
    EXPECT_TRUE(AliceHandledAllBefore("after the requests"));
    EXPECT_LE(alice_heard->Requests(), 40);
}

// Text fields refuse control characters, so that carol's display name can no longer hold a NUL
// that would end the sign-in answers of those who hear of her: alice, whom she asks, and bob, her
// contact. Markup characters in dave's name are kept and read back intact.
TEST_F(HiddenPeerTest, NoTextLocksAnybodyOut) {
    service.AddAccount("dave", "secret4", "Dave", "Dee");
    ASSERT_EQ(service.Control("link", "a=bob&b=carol"), "ok\n");
    ASSERT_EQ(service.Control("link", "a=bob&b=dave"), "ok\n");
    const auto profile = [&](const std::string& login, const std::string& password,
                             const std::string& display_name) {
        const std::string answer =
            service.Post("signin", SignInBody(login, password, service.Address(13), 51000));
        return service.Post("update_profile", "sid=" + Between(answer, "<SID>", "</SID>") +
                                                  "&aid=" + Between(answer, "<AID>", "</AID>") +
                                                  "&dname=" + display_name +
                                                  "&email=x%40example.test&flagEmailChanged=0"
                                                  "&fname=First&gender=1&lname=Last&pictureid=1&");
    };
    ASSERT_EQ(profile("dave", "secret4", "%3Cb%3EDa%26ve%22%27"), "<torvex/>");
    // The NUL last: were any of them taken, it would be the one stored.
    for (const char* refused : {"Ca%01rol", "Ca%0Arol", "Ca%1Frol", "%00", "Ca%00rol"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(profile("carol", "secret3", refused), kRefusal);
    }
    const std::string carol =
        service.Post("signin", SignInBody("carol", "secret3", service.Address(13), 51000));
    ASSERT_NE(service
                  .Post("add_contact", FormBody()
                                           .Add("sid", Between(carol, "<SID>", "</SID>"))
                                           .Add("aid", carol_aid)
                                           .Add("contact", "alice")
                                           .Text())
                  .find("<RID>"),
              std::string::npos);

    ASSERT_NO_FATAL_FAILURE(SignInCopies());
    EXPECT_EQ(bob->core.CopyContactByLogin("carol")->display_name, "carol");
    EXPECT_EQ(bob->core.CopyContactByLogin("dave")->display_name, "<b>Da&ve\"'");
    EXPECT_TRUE(alice->core.HasReceivedRequest("1"));
}

// An id field that begins with an escaped NUL is a bad value like any other: refused, never a
// failure of the service.
TEST_F(HiddenPeerTest, AnIdStartingWithANulIsRefused) {
    const std::string sid =
        Between(service.Post("signin", SignInBody("alice", "secret1", service.Address(11), 51000)),
                "<SID>", "</SID>");
    const std::string own = "sid=" + sid + "&aid=" + alice_aid;
    const struct {
        const char* operation;
        std::string body;
    } cases[] = {
        {"delete_group", own + "&gid=%001"},
        {"move_contact", own + "&cid=%001&gid=1"},
        {"accept_contact", "sid=" + sid + "&rid=%001&aid=" + alice_aid + "&contact=bob"},
        {"cancel_contact_request", "sid=" + sid + "&rid=%00"},
        {"delete_offline_message", "sid=" + sid + "&msgid=%0012"},
        {"get_voicemail", "sid=" + sid + "&vmid=%001"},
        {"delete_call_log", own + "&callid=%001"},
        {"delete_portfolio", "sid=" + sid + "&pids=%001,"},
        {"delete_feed", "sid=" + sid + "&fid=%001"},
        {"set_presence", own + "&status=%001&old=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(service.Post(c.operation, c.body), kRefusal);
    }
    EXPECT_EQ(service.ControlGet("session?login=alice"), "1 " + sid);
}

}  // namespace
}  // namespace torvex::test
