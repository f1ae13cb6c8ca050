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

#include "core/app_core.h"
#include "net/stun_client.h"
#include "presence/chat_documents.h"
#include "presence/peer_events.h"
#include "presence/peer_message_command.h"
#include "presence/peer_path.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/app_core_probe.h"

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

}  // namespace
}  // namespace torvex::test
