// Two copies of the program sign in at the local service and send each other chat lines directly.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commands/timer_service.h"
#include "core/app_core.h"
#include "net/stun_client.h"
#include "presence/chat_documents.h"
#include "presence/peer_events.h"
#include "presence/peer_message_command.h"
#include "presence/peer_path.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/nat_lab.h"

namespace torvex::test {
namespace {

constexpr char kAliceAid[] = "A11CE001-7D2E-4C1B-9F3A-5B8E2D4C6A01";
constexpr char kBobAid[] = "B0B00002-3C4D-4E5F-8A6B-7C8D9E0F1A02";
constexpr auto kDeadline = std::chrono::seconds(1);

// The chat lines a copy's user interface would get.
class ChatLines {
public:
    explicit ChatLines(AppCore& core) : core_(core) {
        core_.SetEventSink(this, &ChatLines::OnEvent);
    }
    ~ChatLines() { core_.SetEventSink(nullptr, nullptr); }

    // The next chat line, or null when none comes in time.
    std::unique_ptr<IncomingIMEvent> Next() {
        std::unique_lock hold(mutex_);
        if (!arrived_.wait_for(hold, kDeadline, [this] { return !lines_.empty(); })) {
            return nullptr;
        }
        std::unique_ptr<IncomingIMEvent> line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

private:
    static void OnEvent(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<ChatLines*>(context);
        if (event->GetType() != CEV_INCOMING_IM) {
            return;
        }
        std::lock_guard lock(self->mutex_);
        self->lines_.emplace_back(static_cast<IncomingIMEvent*>(event.release()));
        self->arrived_.notify_all();
    }

    AppCore& core_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::unique_ptr<IncomingIMEvent>> lines_;
};

bool Usable(const ContactRecord& contact) {
    return contact.presence == 1 && contact.reachability == 0;
}

// Alice signs in first, so bob is offline in her store until his sign-in notice reaches her.
class PeerMessagesEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(service.AddAccount("alice", "secret1", "Alice", "Able", kAliceAid), kAliceAid);
        ASSERT_EQ(service.AddAccount("bob", "secret2", "Bob", "Baker", kBobAid), kBobAid);
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        alice.emplace(service, 11);
        bob.emplace(service, 12);
        bob_lines.emplace(bob->core);
        ASSERT_TRUE(alice->SignIn("alice", "secret1"));
        ASSERT_TRUE(bob->SignIn("bob", "secret2"));
        ASSERT_TRUE(alice->ContactBecomes("bob", Usable));
        ASSERT_TRUE(bob->ContactBecomes("alice", Usable));
        bob_cid = alice->core.CopyContactByLogin("bob")->cid;
    }

    // Changes alice's record of bob under her store's lock; the record as it was.
    ContactRecord ChangeBobAtAlice(const std::function<void(ContactRecord&)>& change) {
        std::lock_guard lock(alice->core.ContactLock());
        for (auto& contact : AppCoreProbe::Store(alice->core).contacts) {
            if (contact->login_id == "bob") {
                ContactRecord before = *contact;
                change(*contact);
                return before;
            }
        }
        ADD_FAILURE() << "bob is not in alice's store";
        return {};
    }

    LocalServiceProcess service;
    std::optional<ProgramCopy> alice;
    std::optional<ProgramCopy> bob;
    std::optional<ChatLines> bob_lines;
    std::string bob_cid;
};

TEST_F(PeerMessagesEndToEndTest, AChatLineReachesTheContactsCore) {
    alice->core.SendIM(bob_cid, "hello <bob> & all", -1);
    std::unique_ptr<IncomingIMEvent> line = bob_lines->Next();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "hello <bob> & all");
    EXPECT_EQ(line->login_id, "ALICE");
    EXPECT_EQ(line->sound_id, -1);
}

// The contact is looked at when a message is handled, not when it was queued: lines built while
// bob was online and handled after he went offline, was blocked, stopped answering or was deleted
// are not sent. The queued lines after them are the first that bob sees, in their order.
TEST_F(PeerMessagesEndToEndTest, MessagesGoOnlyToContactsReachableWhenHandled) {
    struct Change {
        const char* line;
        void (*apply)(ContactRecord&);
    };
    const Change changes[] = {
        {"offline", [](ContactRecord& c) { c.presence = 0; }},
        {"blocked", [](ContactRecord& c) { c.blocked = 1; }},
        {"unreachable", [](ContactRecord& c) { c.reachability = 1; }},
        {"deleted", [](ContactRecord& c) { c.cid = "cid-gone"; }},
    };
    for (const Change& change : changes) {
        PeerMessageCommand queued(bob_cid, WriteIMDocument("alice", change.line, -1));
        const ContactRecord before = ChangeBobAtAlice(change.apply);
        alice->core.OnSendPeerMessage(queued);
        ChangeBobAtAlice([&before](ContactRecord& c) { c = before; });
    }
    alice->core.SendIM(bob_cid, "first", -1);
    alice->core.SendIM(bob_cid, "second", -1);
    for (const char* expected : {"first", "second"}) {
        std::unique_ptr<IncomingIMEvent> line = bob_lines->Next();
        ASSERT_NE(line, nullptr) << expected;
        EXPECT_EQ(line->text, expected);
    }
}

// A contact without a usable address gets nothing; the path choice is made per message.
TEST_F(PeerMessagesEndToEndTest, AContactAtNoAddressGetsNothing) {
    const ContactRecord before = ChangeBobAtAlice([](ContactRecord& c) { c.ip = "0.0.0.0"; });
    PeerMessageCommand queued(bob_cid, WriteIMDocument("alice", "nowhere", -1));
    alice->core.OnSendPeerMessage(queued);
    ChangeBobAtAlice([&before](ContactRecord& c) { c.ip = before.ip; });
    // Each copy shows its own public address, so the line goes to bob's public one.
    EXPECT_EQ(alice->core.ChoosePeerPath(before), PEER_PATH_PUBLIC);
    alice->core.SendIM(bob_cid, "here", -1);
    std::unique_ptr<IncomingIMEvent> line = bob_lines->Next();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "here");
}

// Copies behind symmetric NATs reach each other only through the relay, which forwards each
// datagram behind its stamp naming the sender: the sign-in notices, their answers and the chat
// lines all pass it.
TEST(PeerMessagesThroughTheRelayTest, CopiesBehindSymmetricNatsChatThroughTheRelay) {
    LocalServiceProcess service;
    ASSERT_TRUE(service.Start());
    ASSERT_EQ(service.AddAccount("alice", "secret1", "Alice", "Able", kAliceAid), kAliceAid);
    ASSERT_EQ(service.AddAccount("bob", "secret2", "Bob", "Baker", kBobAid), kBobAid);
    ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
    ProgramCopy alice(service, 11);
    ProgramCopy bob(service, 12);
    alice.env.nat_type_reported = NAT_SYMMETRIC;
    bob.env.nat_type_reported = NAT_SYMMETRIC;
    ChatLines alice_lines(alice.core);
    ChatLines bob_lines(bob.core);
    ASSERT_TRUE(alice.SignIn("alice", "secret1"));
    ASSERT_TRUE(bob.SignIn("bob", "secret2"));
    // Each knows the other as behind a symmetric NAT, which takes the relayed route.
    const auto relayed = [](const ContactRecord& contact) {
        return Usable(contact) && contact.nat_type == NAT_SYMMETRIC;
    };
    ASSERT_TRUE(alice.ContactBecomes("bob", relayed));
    ASSERT_TRUE(bob.ContactBecomes("alice", relayed));

    alice.core.SendIM(alice.core.CopyContactByLogin("bob")->cid, "to bob, relayed", -1);
    std::unique_ptr<IncomingIMEvent> line = bob_lines.Next();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "to bob, relayed");
    EXPECT_EQ(line->login_id, "ALICE");
    bob.core.SendIM(bob.core.CopyContactByLogin("alice")->cid, "to alice, relayed", -1);
    line = alice_lines.Next();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "to alice, relayed");
}

// A router whose NAT draws a fresh port for every destination, and lets in only what answers it.
constexpr const char* kSymmetricNat = R"(
table ip nat {
    chain post {
        type nat hook postrouting priority srcnat;
        oifname @outside masquerade fully-random
    }
}
)";
// Alice's own address, beside the service's on its network.
constexpr const char* kLabAlice = "198.51.100.4";

// Alice asks bob, who accepts from behind a symmetric NAT; alice's copy is on the service's own
// network, open to everyone:
//   bob 10.77.0.2 -- 10.77.0.1 router 198.51.100.1 -- 198.51.100.2 service, 198.51.100.4 alice
// The service sends what it relays, and its own notices, as from its STUN port, the one endpoint
// bob's NAT lets in (it needs root for that). Bob's acceptance tells alice the port his NAT sent
// it from: alice then reaches bob there at once, where his sign-in's public port would be closed
// to her, and her punch towards the address the acceptance names is seen on the router's wire.
TEST(ContactRequestNatTest, AnAcceptanceFromBehindASymmetricNatMakesTheContactReachableAtOnce) {
    if (const std::string why = NatLab::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    NatLab lab(kSymmetricNat);
    ASSERT_TRUE(lab.Ready());
    ASSERT_TRUE(Shell("ip -n " + lab.Server() + " addr add " + kLabAlice + "/32 dev lo"));
    // The accounts are made through the test-control paths, which serve loopback only.
    LocalServiceProcess service;
    ASSERT_TRUE(service.Start());
    service.AddAccount("alice", "secret1", "Alice", "Able", kAliceAid);
    service.AddAccount("bob", "secret2", "Bob", "Baker", kBobAid);
    service.Stop();
    service.PlaceIn(lab.Server(), kLabServer);
    ASSERT_TRUE(service.Start({"--relay-as-stun"}));

    std::optional<ProgramCopy> alice;
    std::optional<ProgramCopy> bob;
    std::optional<ChatLines> bob_lines;
    // Each copy's sockets and threads are made in its own namespace, by its own calls.
    const auto at_alice = [&](auto work) { InNamespace(lab.Server(), work); };
    const auto at_bob = [&](auto work) { InNamespace(lab.Client(), work); };
    at_alice([&] {
        alice.emplace(service, kLabAlice, kLabServer);
        ASSERT_TRUE(alice->SignIn("alice", "secret1"));
    });
    at_bob([&] {
        bob.emplace(service, kLabClientAddress, kLabServer);
        bob_lines.emplace(bob->core);
        ASSERT_TRUE(bob->SignIn("bob", "secret2"));
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(alice->core.OwnAddress().nat_type, NAT_OPEN);
    ASSERT_EQ(bob->core.OwnAddress().nat_type, NAT_SYMMETRIC);
    const std::string bob_public = bob->core.OwnAddress().nat_ip;
    const int32_t bob_port = bob->core.OwnAddress().nat_port;
    ASSERT_EQ(bob_public, kLabNatPublic);
    // Alice's own keep-alives would go where her punch goes.
    AppCoreProbe::Timers(alice->core)->RemoveTimer(kTimerFirewall);
    // One-byte datagrams from alice to bob's public port, counted as they reach the router.
    ASSERT_TRUE(Shell("ip netns exec " + lab.Nat() +
                      " nft 'add table ip watch; add chain ip watch seen { type filter hook "
                      "prerouting priority -300; }; add rule ip watch seen ip saddr " +
                      kLabAlice + " ip daddr " + bob_public + " udp dport " +
                      std::to_string(bob_port) + " udp length 9 counter'"));
    const auto punches = [&] {
        const ShellRun listed = RunShell("ip netns exec " + lab.Nat() + " nft list table ip watch");
        const size_t at = listed.output.find("counter packets ");
        return listed.succeeded && at != std::string::npos
                   ? std::atol(listed.output.c_str() + at + 16)
                   : -1;
    };

    at_alice([&] { alice->core.AddContact("bob"); });
    const auto received_rid = [&] {
        std::lock_guard lock(bob->core.ContactLock());
        const auto& received = AppCoreProbe::Store(bob->core).received_requests;
        return received.empty() ? std::string() : received.front()->rid;
    };
    std::string rid;
    const auto asked_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((rid = received_rid()).empty() && std::chrono::steady_clock::now() < asked_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(rid.empty());
    EXPECT_EQ(punches(), 0);

    at_bob([&] { bob->core.AcceptContactRequest(rid); });
    ASSERT_TRUE(alice->ContactBecomes("bob", Usable, std::chrono::seconds(10)));
    {
        std::lock_guard lock(alice->core.ContactLock());
        EXPECT_TRUE(AppCoreProbe::Store(alice->core).sent_requests.empty());
    }
    // The service tells alice as the acceptance is committed, bob's program only once it has
    // read the service's answer: on a loaded machine its help may come well after alice lists bob.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (punches() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(punches(), 1);

    at_alice([&] {
        alice->core.SendIM(alice->core.CopyContactByLogin("bob")->cid, "to bob, behind his NAT",
                           -1);
    });
    std::unique_ptr<IncomingIMEvent> line = bob_lines->Next();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "to bob, behind his NAT");

    bob_lines.reset();
    at_bob([&] { bob.reset(); });
    at_alice([&] { alice.reset(); });
}

}  // namespace
}  // namespace torvex::test
