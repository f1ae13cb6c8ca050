#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/app_core.h"
#include "net/peer_user_agent.h"
#include "net/stun_nat_detection.h"
#include "presence/chat_documents.h"
#include "presence/peer_events.h"
#include "presence/peer_message_command.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex::test {
namespace {

// Both computers show the same public address, so they talk over their private ones.
constexpr char kSharedPublicAddress[] = "127.77.25.1";
constexpr auto kDeadline = std::chrono::seconds(1);

// A signed-in user with a real SIP agent on its own loopback address and a real worker.
class SignedInUser {
public:
    SignedInUser(std::string login, std::string aid, const std::string& address)
        : login_(std::move(login)), aid_(std::move(aid)) {
        env_.net.adapters[0].addresses = {{address, "255.0.0.0"}};
        env_.real_peer_agent = true;
        StunResult nat;
        nat.mapped_address = kSharedPublicAddress;
        nat.nat_type = NAT_OPEN;
        nat.mapped_port = 5060;
        env_.nat_answers = {nat};
    }

    ~SignedInUser() {
        core.SetEventSink(nullptr, nullptr);
        core.Reset();
        core.StopCommandWorker();
    }

    bool SignIn() {
        int32_t error = kResultNeverStarted;
        if (!core.Initialise(login_, error)) {
            return false;
        }
        AppCoreProbe::Profile(core).login_id = login_;
        AppCoreProbe::Profile(core).aid = aid_;
        AppCoreProbe::PeerAgent(core)->SetOwnKey(aid_);
        core.SetEventSink(this, &SignedInUser::OnEvent);
        return true;
    }

    // What the sign-in would fill: the other user as an online contact, and its key.
    ContactRecord& AddContact(const SignedInUser& other) {
        auto record = std::make_unique<ContactRecord>();
        record->login_id = other.login_;
        record->cid = "cid-" + other.login_;
        record->aid = other.aid_;
        record->presence = 1;
        record->ip = other.core.OwnAddress().local_ip;
        record->port = static_cast<int32_t>(other.core.OwnAddress().local_port);
        record->nat_ip = other.core.OwnAddress().nat_ip;
        record->nat_port = other.core.OwnAddress().nat_port;
        AppCoreProbe::PeerAgent(core)->SetPeerKey(other.login_, other.aid_);
        auto& contacts = AppCoreProbe::Store(core).contacts;
        contacts.push_back(std::move(record));
        return *contacts.back();
    }

    // The next chat line, or null when none comes in time.
    std::unique_ptr<IncomingIMEvent> NextChatLine() {
        std::unique_lock hold(mutex_);
        if (!arrived_.wait_for(hold, kDeadline, [this] { return !lines_.empty(); })) {
            return nullptr;
        }
        std::unique_ptr<IncomingIMEvent> line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

    FakeCoreEnvironment env_;
    AppCore core{env_};

private:
    static void OnEvent(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<SignedInUser*>(context);
        if (event->GetType() != CEV_INCOMING_IM) {
            return;
        }
        std::lock_guard lock(self->mutex_);
        self->lines_.emplace_back(static_cast<IncomingIMEvent*>(event.release()));
        self->arrived_.notify_all();
    }

    std::string login_;
    std::string aid_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::unique_ptr<IncomingIMEvent>> lines_;
};

class PeerMessagesEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(alice.SignIn());
        ASSERT_TRUE(bob.SignIn());
        bob_at_alice = &alice.AddContact(bob);
        bob.AddContact(alice);
    }

    SignedInUser alice{"alice", "a1b2c3d4-1111-2222-3333-e5f6a7b8c9d0", "127.77.25.11"};
    SignedInUser bob{"bob", "0f1e2d3c-4444-5555-6666-4b5a69788796", "127.77.25.12"};
    ContactRecord* bob_at_alice = nullptr;
};

TEST_F(PeerMessagesEndToEndTest, AChatLineReachesTheContactsCore) {
    alice.core.SendIM("cid-bob", "hello <bob> & all", -1);
    std::unique_ptr<IncomingIMEvent> line = bob.NextChatLine();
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
        PeerMessageCommand queued("cid-bob", WriteIMDocument("alice", change.line, -1));
        ContactRecord before;
        {
            std::lock_guard lock(alice.core.ContactLock());
            before = *bob_at_alice;
            change.apply(*bob_at_alice);
        }
        alice.core.OnSendPeerMessage(queued);
        std::lock_guard lock(alice.core.ContactLock());
        *bob_at_alice = before;
    }
    alice.core.SendIM("cid-bob", "first", -1);
    alice.core.SendIM("cid-bob", "second", -1);
    for (const char* expected : {"first", "second"}) {
        std::unique_ptr<IncomingIMEvent> line = bob.NextChatLine();
        ASSERT_NE(line, nullptr) << expected;
        EXPECT_EQ(line->text, expected);
    }
}

// A contact without a usable address gets nothing; the path choice is made per message.
TEST_F(PeerMessagesEndToEndTest, AContactAtNoAddressGetsNothing) {
    {
        std::lock_guard lock(alice.core.ContactLock());
        bob_at_alice->ip = "0.0.0.0";
    }
    PeerMessageCommand queued("cid-bob", WriteIMDocument("alice", "nowhere", -1));
    alice.core.OnSendPeerMessage(queued);
    {
        std::lock_guard lock(alice.core.ContactLock());
        bob_at_alice->ip = bob.core.OwnAddress().local_ip;
    }
    EXPECT_EQ(alice.core.ChoosePeerPath(*bob_at_alice), PEER_PATH_PRIVATE);
    alice.core.SendIM("cid-bob", "here", -1);
    std::unique_ptr<IncomingIMEvent> line = bob.NextChatLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "here");
}

}  // namespace
}  // namespace torvex::test
